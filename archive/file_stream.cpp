// File streams: thin wrappers over the standard library's buffered binary file streams.
//
// The archive is read and the extracted files are written only through these few calls, so that
// the one place where sharing modes matter (the setup reading its own executable) goes through the
// platform layer, and so that "no stream" has one meaning everywhere: nothing is read or written.
// Counts and offsets are signed 32-bit, like every position of the archive; a negative count is
// treated as nothing to do rather than handed to the library as a huge unsigned size.
#include "archive/file_stream.h"

#include "platform/platform.h"

Stream OpenSharedStream(const char* path, const char* mode, int shareIndex) {
  return PlatformOpenFile(path, mode, shareIndex);
}

int CloseStream(Stream stream) {
  // The last buffered bytes reach the file only here, so a full disk may show only here.
  return stream ? fclose(stream) : 0;
}

int32_t ReadBytes(Stream stream, void* buffer, int32_t count) {
  if (!stream || count <= 0) return 0;
  return static_cast<int32_t>(fread(buffer, 1, static_cast<size_t>(count), stream));
}

int32_t WriteBytes(Stream stream, const void* data, int32_t count) {
  // Skip mode relies on this: with no stream nothing is written and 0 is returned.
  if (!stream || count <= 0) return 0;
  return static_cast<int32_t>(fwrite(data, 1, static_cast<size_t>(count), stream));
}

int SeekStream(Stream stream, int32_t offset, SeekOrigin origin) {
  if (!stream) return -1;
  return fseek(stream, static_cast<long>(offset), origin);
}

int32_t TellStream(Stream stream) {
  if (!stream) return -1;
  const long position = ftell(stream);
  // Offsets are signed 32-bit: the setup file stays below 2 GiB.
  return (position < 0 || position > INT32_MAX) ? -1 : static_cast<int32_t>(position);
}
