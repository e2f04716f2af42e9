// Every message text of the GIF codec, defined once.
#pragma once

namespace tw::gifmsg {

// Each text is an inline constexpr pointer, so every file that includes this header shares one
// definition and passes the text by name, as the image data decoder does with its warnings to
// ReportWarning.
inline constexpr const char* ColorTableOverflow = "Color table overflow";
inline constexpr const char* InvalidColorIndex = "Invalid color index";
inline constexpr const char* ColorTableEmpty = "Color table is empty";
inline constexpr const char* ImageEmpty = "Image is empty";
inline constexpr const char* InvalidPixelCoordinates = "Invalid pixel coordinates";
inline constexpr const char* WidthTooSmall = "Image width too small for contained frames";
inline constexpr const char* HeightTooSmall = "Image height too small for contained frames";
inline constexpr const char* ExceedsScreen = "Image exceeds Logical Screen size";
inline constexpr const char* NoColorTable = "No global or local color table defined";
inline constexpr const char* InvalidDimensions = "Invalid image dimensions";
// Building a frame's raster (TDIBWriter and the frame raster).
inline constexpr const char* UnsupportedPixelFormat = "Unsupported PixelFormat";
inline constexpr const char* NoDIB = "Image has no DIB";
inline constexpr const char* DIBAllocation = "Failed to allocate memory for GIF DIB";
// Given at severity 1 when a sub-block announces more bytes than the stream has left; the decoder
// then gets the shorter block and the data ends.
inline constexpr const char* PrematureEnd = "Premature end of data";
inline constexpr const char* InvalidSignature = "Invalid GIF signature";
inline constexpr const char* UnknownExtension = "Unknown extension type";
inline constexpr const char* InvalidIntroducer = "Invalid extension introducer";
inline constexpr const char* ExtensionMismatch =
    "Internal error: Extension Instance does not match Extension Label";
inline constexpr const char* AppExtBlockSize = "Unsupported Application Extension block size";
inline constexpr const char* InvalidData = "Invalid GIF data";
// A format string: the first %d takes the frames' pixel total, the second the limit, both as int
// and both in MiB.
inline constexpr const char* FramesTooLarge =
    "Frames too large together: %d MiB of pixels (limit %d MiB)";
inline constexpr const char* CircularEntry = "Circular decoder table entry";
inline constexpr const char* UnknownBlock = "Unknown GIF block type";
inline constexpr const char* InvalidTrailer = "Invalid Image trailer";
// Reported when the decode or skip outcome has its underrun flag set; the pixels the data did not
// set still get the fill value.
inline constexpr const char* BitBufferUnderrun = "Decoder bit buffer under-run";
// Reported when the minimum code size byte exceeds TLzwDecoder::MaxMinCodeSize; no decoder is made
// and the data sub-blocks are skipped.
inline constexpr const char* CodeSizeTooLarge = "Invalid LZW minimum code size";
inline constexpr const char* UnsupportedVersion = "Unsupported GIF version";
inline constexpr const char* ColorNotInTable = "Color not in color table";
inline constexpr const char* UnsupportedClipboard = "Unsupported clipboard format";
// Writing: the encoder's sub-block stream, its code size and the 16-bit frame size.
inline constexpr const char* InvalidStreamOperation = "Invalid stream operation";
inline constexpr const char* EncoderCodeSize = "LZW minimum code size above 8";
inline constexpr const char* FrameTooLarge =
    "GIF image width and height are limited to 65535 pixels";

}  // namespace tw::gifmsg
