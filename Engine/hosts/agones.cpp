// The server program's client of the Agones SDK server, through the SDK server's local HTTP
// interface: POST /ready, /health and /shutdown, each with an empty JSON object. libcurl makes
// the calls on a thread of its own, so the script's loop never waits on them:
// - ready once the script's first Network.Server listens, tried again until the SDK server
//   takes it, since the SDK server may start after the game server;
// - health every HEALTH_INTERVAL in which the script serviced a server: a script that stops
//   servicing (hung, or busy elsewhere) stops the health calls, and Agones replaces it;
// - shutdown when the script's run has ended, a few tries within a few seconds.
// Without AGONES_SDK_HTTP_PORT none of this starts.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <curl/curl.h>
#include "agones.h"
#include "server_watch.h"

namespace {

using Clock = std::chrono::steady_clock;

const auto HEALTH_INTERVAL = std::chrono::seconds(2);
const auto RETRY_INTERVAL = std::chrono::milliseconds(500);
const long CALL_TIMEOUT_MS = 2000;
// Shutdown comes as the program leaves, often on TERM within the pod's grace period: its
// tries take four seconds at most.
const long SHUTDOWN_TIMEOUT_MS = 1000;
const int SHUTDOWN_TRIES = 3;

class SdkClient {
public:
    // False, after saying why, when no call can be made.
    bool open(long port);
    void close();
    // One call; false after saying why, unless it failed as the call before did.
    bool call(const char *name, long timeout_ms = CALL_TIMEOUT_MS);

private:
    CURL *curl = nullptr;
    curl_slist *headers = nullptr;
    std::string base;
    std::string last_failure;
    char error[CURL_ERROR_SIZE];
};

size_t discard(char *, size_t size, size_t count, void *)
{
    return size * count;
}

bool SdkClient::open(long port)
{
    curl = curl_easy_init();
    if (curl == nullptr) {
        fprintf(stderr, "server: cannot talk to Agones: libcurl did not start\n");
        return false;
    }
    base = "http://localhost:" + std::to_string(port) + "/";
    headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "{}");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // The SDK server is on this host: a proxy named in the environment must not be asked.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    return true;
}

void SdkClient::close()
{
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
}

bool SdkClient::call(const char *name, long timeout_ms)
{
    std::string url = base + name;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
    error[0] = '\0';
    CURLcode code = curl_easy_perform(curl);
    long status = 0;
    if (code == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (code == CURLE_OK && status == 200) {
        last_failure.clear();
        return true;
    }
    // A failure is told again only when the call or the kind of failure changed.
    std::string failure = std::string(name) + " " + std::to_string(code) + " " + std::to_string(status);
    if (failure != last_failure) {
        std::string reason = code != CURLE_OK ? (error[0] != '\0' ? error : curl_easy_strerror(code))
                                              : "HTTP status " + std::to_string(status);
        fprintf(stderr, "server: Agones did not take %s (%s)\n", name, reason.c_str());
    }
    last_failure = failure;
    return false;
}

struct Sdk {
    SdkClient client;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    bool listening = false;     // under mutex, as is finishing
    bool finishing = false;
    std::atomic<bool> serviced{false};

    void run();
};

Sdk *sdk;

void Sdk::run()
{
    bool ready = false;
    Clock::time_point next_health;
    std::unique_lock<std::mutex> lock(mutex);
    while (!finishing) {
        if (!ready && !listening) {
            wake.wait(lock, [this] { return finishing || listening; });
            continue;
        }
        if (!ready) {
            lock.unlock();
            ready = client.call("ready");
            lock.lock();
            if (!ready) {
                wake.wait_for(lock, RETRY_INTERVAL, [this] { return finishing; });
                continue;
            }
            serviced = false;
            next_health = Clock::now() + HEALTH_INTERVAL;
        }
        if (wake.wait_until(lock, next_health, [this] { return finishing; }))
            break;
        next_health = Clock::now() + HEALTH_INTERVAL;
        if (serviced.exchange(false)) {
            lock.unlock();
            client.call("health");
            lock.lock();
        }
    }
    lock.unlock();
    for (int i = 0; i < SHUTDOWN_TRIES && !client.call("shutdown", SHUTDOWN_TIMEOUT_MS); i++)
        std::this_thread::sleep_for(RETRY_INTERVAL);
}

void on_listening()
{
    {
        std::lock_guard<std::mutex> lock(sdk->mutex);
        sdk->listening = true;
    }
    sdk->wake.notify_one();
}

void on_serviced()
{
    sdk->serviced.store(true, std::memory_order_relaxed);
}

// The port AGONES_SDK_HTTP_PORT names; 0 where it is unset, -1 where it is no port.
long sdk_port()
{
    const char *text = getenv("AGONES_SDK_HTTP_PORT");
    if (text == nullptr)
        return 0;
    char *end;
    errno = 0;
    long port = strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || errno != 0 || port < 1 || port > 65535) {
        fprintf(stderr, "server: AGONES_SDK_HTTP_PORT is not a port number: '%s'; "
                        "running without Agones\n", text);
        return -1;
    }
    return port;
}

}  // namespace

void agones_start(void)
{
    long port = sdk_port();
    if (port <= 0)
        return;
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        fprintf(stderr, "server: cannot talk to Agones: libcurl did not start\n");
        return;
    }
    sdk = new Sdk;
    if (!sdk->client.open(port)) {
        delete sdk;
        sdk = nullptr;
        curl_global_cleanup();
        return;
    }
    // Signals stay with the script's thread, where the program handles them.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    sdk->thread = std::thread(&Sdk::run, sdk);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    const NetworkServerWatch watch = {on_listening, on_serviced};
    network_watch_servers(&watch);
}

void agones_finish(void)
{
    if (sdk == nullptr)
        return;
    network_watch_servers(nullptr);
    {
        std::lock_guard<std::mutex> lock(sdk->mutex);
        sdk->finishing = true;
    }
    sdk->wake.notify_one();
    sdk->thread.join();
    sdk->client.close();
    delete sdk;
    sdk = nullptr;
    curl_global_cleanup();
}
