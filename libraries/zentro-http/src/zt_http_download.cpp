// Background downloads. One worker thread per running download writes into
// "<destination>.parte" and renames it to the destination only when all of
// it arrived; the next download of the same destination resumes the part
// file with a Range request. One mutex guards the job list, every job's
// counters, done flag, error text and watched connection; a worker holds it
// only around those updates, never during network or disk work. Jobs are
// keyed by the resolved destination, so two spellings of one file share one
// job and one part file.
//
//   1. Jobs and keys
//   2. The worker
//   3. Blocks
#include "zt_http_download.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_compat.h"
#include "zt_http.h"
#include "zt_net_cancel.h"
#include "zt_runtime.h"
#include "zt_type.h"
#include "zt_utf8.h"

namespace {

// Defined below.
bool zt_http_download_key(const char* destination, char* buffer, size_t size);

constexpr const char* SOURCE = "libraries/zentro-http/src/zt_http_download.cpp";
constexpr const char* SAMPLE_FILE = "pagina.html";

// ---------------------------------------------------------------------------
// 1. Jobs and keys
// ---------------------------------------------------------------------------

struct download_job {
    char address[ZT_DOWNLOAD_ADDRESS_SIZE];
    char destination[ZT_DOWNLOAD_PATH_SIZE];  // the key
    zt_http_services services;
    int64_t bytes;
    int64_t total;  // -1 while unknown
    bool done;
    char error[ZT_HTTP_ERROR_SIZE];
    std::thread worker;
    bool joined;
    // A duplicate of the socket of the connection the worker has open (-1
    // when none), so that a stop can cut it while the worker waits on it.
    int watched_fd;
    // Made by a stop, so that a connect the worker is in gives up at once.
    std::unique_ptr<zt_net_cancel> cancel;
    download_job* next;
};

std::mutex g_lock;
download_job* g_jobs = nullptr;  // newest first
std::atomic<bool> g_stop{false};

// The job of the key; the caller holds the lock.
download_job* find_job(const char* key) {
    for (download_job* job = g_jobs; job != nullptr; job = job->next) {
        if (std::strcmp(job->destination, key) == 0) return job;
    }
    return nullptr;
}

// The engine tells of every connection it opens (fd) and closes (-1).
void watch_connection(void* user, int fd) {
    auto* job = static_cast<download_job*>(user);
    std::lock_guard<std::mutex> hold(g_lock);
    if (job->watched_fd >= 0) close(job->watched_fd);
    job->watched_fd = fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (job->watched_fd >= 0 && g_stop.load()) shutdown(job->watched_fd, SHUT_RDWR);
}

// ---------------------------------------------------------------------------
// 2. The worker
// ---------------------------------------------------------------------------

// Makes every missing parent folder of the path (each prefix up to a '/').
void make_parents(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        zt_compat_mkdir(path.substr(0, slash).c_str(), 0755);
    }
}

int64_t file_size(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? static_cast<int64_t>(info.st_size) : 0;
}

zt_http_response* request(download_job* job, const char* extra, char* error) {
    return zt_http_request_watched(&job->services, job->address, "GET", nullptr, extra, error, watch_connection, job,
                                   job->cancel.get());
}

void drop(download_job* job, zt_http_response* response) {
    watch_connection(job, -1);
    zt_http_release(response);
}

// Downloads the job's address into its part file and renames it; the
// message of a failure, empty on success.
std::string download(download_job* job) {
    const std::string destination = job->destination;
    const std::string part = destination + ".parte";
    char error[ZT_HTTP_ERROR_SIZE] = "";
    int64_t present = file_size(part);
    char range[64] = "";
    if (present > 0) std::snprintf(range, sizeof range, "Range: bytes=%" PRId64 "-\r\n", present);
    zt_http_response* response = request(job, present > 0 ? range : nullptr, error);
    // A 416, or a 206 that does not continue where the part file ends, starts
    // the file over.
    const bool wrong_part = response != nullptr && response->status == 206 && present > 0 &&
                            response->range_start != present;
    if (response != nullptr && (response->status == 416 || wrong_part)) {
        drop(job, response);
        std::remove(part.c_str());
        present = 0;
        response = request(job, nullptr, error);
    }
    if (response == nullptr) return error;
    const int status = response->status;
    const char* mode = "wb";
    if (status == 206 && response->range_start == present && present > 0) {
        mode = "ab";
    } else if (status == 206 && response->range_start != 0) {
        drop(job, response);
        return "o servidor respondeu 206 sem o começo do arquivo";
    } else if (status < 200 || status > 299) {
        drop(job, response);
        char message[ZT_HTTP_ERROR_SIZE];
        std::snprintf(message, sizeof message, "o servidor respondeu %d", status);
        return message;
    }
    if (std::strcmp(mode, "wb") == 0) present = 0;
    make_parents(destination);
    // Only a regular file: a pipe named like the part file would hold the worker.
    char reason[ZT_COMPAT_REASON_SIZE] = "";
    FILE* file = zt_compat_open_regular_mode(part.c_str(), mode, reason, sizeof reason);
    if (file == nullptr) {
        drop(job, response);
        if (reason[0] != '\0') {
            zt_utf8_format(error, sizeof error, "não abriu '%.200s' para gravar: %s", part.c_str(), reason);
        } else {
            zt_utf8_format(error, sizeof error, "não abriu '%.200s' para gravar", part.c_str());
        }
        return error;
    }
    {
        std::lock_guard<std::mutex> hold(g_lock);
        job->bytes = present;
        job->total = response->chunked || response->content_length < 0 ? -1 : present + response->content_length;
    }
    std::string message;
    std::vector<char> piece(ZT_DOWNLOAD_PIECE);
    bool finished = false;
    while (!g_stop.load()) {
        const int64_t n = zt_http_read_body(response, piece.data(), piece.size());
        if (n < 0) {
            message = response->error;
            break;
        }
        if (n == 0) {
            finished = true;
            break;
        }
        if (std::fwrite(piece.data(), 1, static_cast<size_t>(n), file) != static_cast<size_t>(n)) {
            char reason[ZT_HTTP_ERROR_SIZE];
            const char* text = strerror_r(errno, reason, sizeof reason);  // the thread-safe form
            char system[ZT_HTTP_ERROR_SIZE];
            zt_utf8_format(system, sizeof system, "disco cheio? (%s)", text);
            message = system;
            break;
        }
        std::lock_guard<std::mutex> hold(g_lock);
        job->bytes += n;
    }
    // A stop can also cut the connection under a read: that is an interruption too.
    if (!finished && g_stop.load()) message = "interrompido (o .parte fica: baixar de novo continua)";
    drop(job, response);
    if (zt_compat_fclose(file) != 0 && message.empty()) {
        zt_utf8_format(error, sizeof error, "falha ao gravar '%.200s'", part.c_str());
        message = error;
    }
    if (message.empty() && std::rename(part.c_str(), destination.c_str()) != 0) {
        zt_utf8_format(error, sizeof error, "não renomeou para '%.200s'", destination.c_str());
        message = error;
    }
    return message;
}

void run_job(download_job* job) {
    const std::string message = download(job);
    std::lock_guard<std::mutex> hold(g_lock);
    zt_utf8_copy(job->error, sizeof job->error, message.c_str());
    job->done = true;
}

// ---------------------------------------------------------------------------
// 3. Blocks
// ---------------------------------------------------------------------------

// The key of the block's file input; false (with the runtime error set when
// `report`) for an empty or too long name.
bool key_input(zt_block* block, zt_runtime_context* context, int input, char* key, bool report) {
    const char* name = zt_block_input_text(block, context, input);
    if (name[0] == '\0') {
        if (report) zt_runtime_set_error(context, "baixe: falta o arquivo de destino");
        return false;
    }
    if (!zt_http_download_key(name, key, ZT_DOWNLOAD_PATH_SIZE)) {
        if (report) zt_runtime_set_error(context, "baixe: caminho longo demais: %.200s", name);
        return false;
    }
    return true;
}

void eval_download(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    zt_http_services services{};
    if (!zt_http_find_services(context, &services)) return;
    const char* address = zt_block_input_text(block, context, 0);
    char key[ZT_DOWNLOAD_PATH_SIZE];
    if (!key_input(block, context, 1, key, true)) return;
    std::lock_guard<std::mutex> hold(g_lock);
    download_job* job = find_job(key);
    if (job != nullptr && !job->done) {
        zt_runtime_set_error(context, "'%s' já está sendo baixado", zt_block_input_text(block, context, 1));
        return;
    }
    if (job != nullptr) {
        // A finished worker takes the lock no more, so it is joined here.
        if (!job->joined && job->worker.joinable()) job->worker.join();
    } else {
        job = new (std::nothrow) download_job{};
        if (job == nullptr) {
            zt_runtime_set_error(context, "sem memória");
            return;
        }
        job->watched_fd = -1;
        job->next = g_jobs;
        g_jobs = job;
    }
    zt_utf8_copy(job->address, sizeof job->address, address);
    zt_utf8_copy(job->destination, sizeof job->destination, key);
    job->done = false;
    job->error[0] = '\0';
    job->services = services;
    job->bytes = 0;
    job->total = -1;
    job->joined = false;
    job->cancel.reset(new (std::nothrow) zt_net_cancel());
    g_stop.store(false);
    try {
        job->worker = std::thread(run_job, job);
    } catch (const std::system_error&) {
        job->done = true;
        job->joined = true;
        zt_utf8_copy(job->error, sizeof job->error, "não criou a thread do download");
    }
}

// Runs `read` on the job of the block's file input under the lock, or on NULL.
template <typename Read>
void with_job(zt_block* block, zt_runtime_context* context, Read read) {
    block->dirty = 0;
    char key[ZT_DOWNLOAD_PATH_SIZE];
    const bool named = key_input(block, context, 0, key, false);
    std::lock_guard<std::mutex> hold(g_lock);
    read(named ? find_job(key) : nullptr);
}

void eval_done(zt_block* block, zt_runtime_context* context) {
    with_job(block, context, [block](const download_job* job) {
        zt_block_set_output(block, 0, zt_value_int(job == nullptr || job->done ? 1 : 0));
    });
}

void eval_progress(zt_block* block, zt_runtime_context* context) {
    with_job(block, context, [block](const download_job* job) {
        double progress = 0.0;
        if (job != nullptr && job->done && job->error[0] == '\0') {
            progress = 1.0;
        } else if (job != nullptr && job->total > 0) {
            progress = static_cast<double>(job->bytes) / static_cast<double>(job->total);
        }
        zt_block_set_output(block, 0, zt_value_real(progress));
    });
}

void eval_bytes(zt_block* block, zt_runtime_context* context) {
    with_job(block, context, [block](const download_job* job) {
        zt_block_set_output(block, 0, zt_value_int(job != nullptr ? job->bytes : 0));
    });
}

void eval_error(zt_block* block, zt_runtime_context* context) {
    with_job(block, context, [block](const download_job* job) {
        zt_block_set_output(block, 0, zt_value_text(job != nullptr && job->done ? job->error : ""));
    });
}

const zt_port_spec DOWNLOAD_INPUTS[] = {{"endereço", ZT_TAG_TEXT}, {"arquivo", ZT_TAG_TEXT}};
const zt_port_spec FILE_INPUTS[] = {{"arquivo", ZT_TAG_TEXT}};
const zt_port_spec DONE_OUTPUTS[] = {{"terminou?", ZT_TAG_INT}};
const zt_port_spec VALUE_OUTPUTS[] = {{"valor", 0}};
const zt_port_spec TEXT_OUTPUTS[] = {{"texto", ZT_TAG_TEXT}};

const zt_builtin_type TYPES[] = {
    {.name = "Http.Download", .inputs = DOWNLOAD_INPUTS, .input_count = 2, .evaluate = eval_download,
     .spec = "baixe %1 para %2", .defaults = "https://example.com/|pagina.html", .documented_name = "eval_download",
     .description = "Começa a baixar o endereço para o arquivo (em segundo plano)"},
    {.name = "Http.Done", .inputs = FILE_INPUTS, .input_count = 1, .outputs = DONE_OUTPUTS, .output_count = 1,
     .evaluate = eval_done, .spec = "download de %1 terminou?", .defaults = SAMPLE_FILE, .documented_name = "eval_done",
     .description = "Verdadeiro quando o download do arquivo acabou (bem ou mal)"},
    {.name = "Http.Progress", .inputs = FILE_INPUTS, .input_count = 1, .outputs = VALUE_OUTPUTS, .output_count = 1,
     .evaluate = eval_progress, .spec = "progresso do download de %1", .defaults = SAMPLE_FILE,
     .documented_name = "eval_progress", .description = "0 a 1 (0 enquanto o tamanho for desconhecido)"},
    {.name = "Http.Bytes", .inputs = FILE_INPUTS, .input_count = 1, .outputs = VALUE_OUTPUTS, .output_count = 1,
     .evaluate = eval_bytes, .spec = "bytes baixados de %1", .defaults = SAMPLE_FILE, .documented_name = "eval_bytes",
     .description = "Quantos bytes já chegaram"},
    {.name = "Http.Error", .inputs = FILE_INPUTS, .input_count = 1, .outputs = TEXT_OUTPUTS, .output_count = 1,
     .evaluate = eval_error, .spec = "erro do download de %1", .defaults = SAMPLE_FILE, .documented_name = "eval_error",
     .description = "Mensagem do erro (vazio = deu certo)"},
};

}  // namespace

extern "C" {

bool zt_http_download_add_types(zt_runtime_context* runtime, zt_library* library) {
    zt_builtin_register_type_docs(TYPES, std::size(TYPES), SOURCE);
    return zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES));
}

void zt_http_download_stop_all(void) {
    g_stop.store(true);
    download_job* jobs = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        jobs = g_jobs;
        g_jobs = nullptr;
        for (download_job* job = jobs; job != nullptr; job = job->next) {
            if (job->watched_fd >= 0) shutdown(job->watched_fd, SHUT_RDWR);
            if (job->cancel != nullptr) job->cancel->request();
        }
    }
    while (jobs != nullptr) {
        download_job* next = jobs->next;
        if (!jobs->joined && jobs->worker.joinable()) jobs->worker.join();
        if (jobs->watched_fd >= 0) close(jobs->watched_fd);
        delete jobs;
        jobs = next;
    }
}

}  // extern "C"

namespace {

// The key of a destination: the path resolved by the runtime's path rule,
// made absolute and with ".", ".." and repeated slashes taken out. False when
// it does not fit the size.
bool zt_http_download_key(const char* destination, char* buffer, size_t size) {
    char resolved[PATH_MAX];
    zt_runtime_resolve_path(destination, resolved, sizeof resolved);
    std::string path = resolved;
    if (path.empty() || path[0] != '/') {
        char folder[PATH_MAX];
        if (getcwd(folder, sizeof folder) == nullptr) return false;
        path = std::string(folder) + "/" + path;
    }
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        const std::string part = path.substr(start, slash - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    std::string key;
    for (const std::string& part : parts) key += "/" + part;
    if (key.empty()) key = "/";
    if (key.size() + 1 > size) return false;
    std::memcpy(buffer, key.c_str(), key.size() + 1);
    return true;
}

}  // namespace
