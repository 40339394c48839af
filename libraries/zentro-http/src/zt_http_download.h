// Background downloads of the "zentro-http" library: Http.Download starts a
// worker thread per destination, the polling blocks read its progress under
// one lock, and the library's deinit stops and joins every worker.
#pragma once

#include <cstddef>

struct zt_runtime_context;
struct zt_library;

inline constexpr size_t ZT_DOWNLOAD_ADDRESS_SIZE = 2048;
inline constexpr size_t ZT_DOWNLOAD_PATH_SIZE = 1024;
inline constexpr size_t ZT_DOWNLOAD_PIECE = 65536;

extern "C" {

// Defines Http.Download, Http.Done, Http.Progress, Http.Bytes and Http.Error
// with their documentation entries.
bool zt_http_download_add_types(zt_runtime_context* runtime, zt_library* library);
// Sets the stop flag, cuts every download's connection, joins every worker
// and frees the jobs.
void zt_http_download_stop_all(void);

}  // extern "C"
