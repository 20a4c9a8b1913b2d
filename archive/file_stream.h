// File streams: plain wrappers over the standard library's buffered binary file streams, through
// which the archive is read and the extracted files are written. (The bit streams of packed data
// are another thing: unpack/bit_input reads them, pack/stream_writer writes them.)
#pragma once

#include <cstdint>
#include <cstdio>

using Stream = FILE*;

enum SeekOrigin : int { kSeekStart = SEEK_SET, kSeekCurrent = SEEK_CUR, kSeekEnd = SEEK_END };

// shareIndex: 0 deny read, 1 deny write, 2 and 3 deny none.
Stream OpenSharedStream(const char* path, const char* mode, int shareIndex);
int CloseStream(Stream stream);  // nonzero when the last bytes could not be written
int32_t ReadBytes(Stream stream, void* buffer, int32_t count);
int32_t WriteBytes(Stream stream, const void* data, int32_t count);  // 0 with no stream
int SeekStream(Stream stream, int32_t offset, SeekOrigin origin);
int32_t TellStream(Stream stream);
