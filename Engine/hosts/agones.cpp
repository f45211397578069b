// The server program's client of the Agones SDK server, through the SDK server's local HTTP
// interface. One thread of its own makes every request with libcurl's multi interface, so the
// script's loop never waits on one:
// - the calls, one at a time in the order they were asked for: the script's own
//   (Network.agones..., fleet.cpp) and the program's: ready when the script's first
//   Network.Server listens, unless the script already made a call that sets the state
//   (ready, allocate, reserve, shutdown); health every HEALTH_INTERVAL in which the script
//   serviced a server, once a ready was taken; shutdown when the run ends, unless the script
//   asked for it;
// - a call that does not reach the SDK server (which may start after the game server) is
//   tried again every RETRY_INTERVAL, one the SDK server refuses is reported and dropped;
// - the game server's record, read when the client starts and then followed through the
//   SDK server's watch stream, for Network.agonesGameServer and Network.agonesState.
// Without AGONES_SDK_HTTP_PORT none of this starts.
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <curl/curl.h>
#include <nlohmann/json.hpp>
#include "agones.h"
#include "game_server_sdk.h"
#include "log.h"
#include "server_watch.h"
#include "settings.h"

namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

const auto HEALTH_INTERVAL = std::chrono::seconds(2);
const auto RETRY_INTERVAL = std::chrono::milliseconds(500);
const auto WATCH_RETRY_INTERVAL = std::chrono::seconds(1);
const long CALL_TIMEOUT_MS = 2000;
// The calls left when the run has ended come as the program leaves, often on TERM within
// the pod's grace period: shutdown gets three tries of a second, the others one.
const long LAST_CALL_TIMEOUT_MS = 1000;
const int SHUTDOWN_TRIES = 3;

struct Request {
    std::string name;   // as the reports name it
    std::string method;
    std::string path;
    std::string body;
    bool sets_state = false;
    bool is_shutdown = false;
    bool is_ready = false;
    int tries = 0;
};

Request request_for(const SdkCall &call)
{
    auto text = [](const Json &json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); };
    switch (call.kind) {
    case SdkCall::READY:
        return {"ready", "POST", "/ready", "{}", true, false, true};
    case SdkCall::ALLOCATE:
        return {"allocate", "POST", "/allocate", "{}", true};
    case SdkCall::RESERVE:
        // The SDK server's JSON carries 64-bit numbers as strings.
        return {"reserve", "POST", "/reserve", text({{"seconds", std::to_string(call.seconds)}}), true};
    case SdkCall::SHUTDOWN:
        return {"shutdown", "POST", "/shutdown", "{}", true, true};
    case SdkCall::LABEL:
        return {"label " + call.key, "PUT", "/metadata/label", text({{"key", call.key}, {"value", call.value}})};
    case SdkCall::ANNOTATION:
        return {"annotation " + call.key, "PUT", "/metadata/annotation",
                text({{"key", call.key}, {"value", call.value}})};
    case SdkCall::PLAYER_CONNECT:
        return {"player connect " + call.key, "POST", "/alpha/player/connect", text({{"playerID", call.key}})};
    case SdkCall::PLAYER_DISCONNECT:
        return {"player disconnect " + call.key, "POST", "/alpha/player/disconnect",
                text({{"playerID", call.key}})};
    }
    return {};
}

// The members of a JSON object of strings, in order; anything else gives none.
std::vector<std::pair<std::string, std::string>> string_pairs(const Json &object)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    if (object.is_object())
        for (const auto &item : object.items())
            if (item.value().is_string())
                pairs.emplace_back(item.key(), item.value().get<std::string>());
    return pairs;
}

std::string string_at(const Json &object, const char *name)
{
    auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The SDK server's GameServer, as its JSON names the fields; false for text that is none.
bool read_game_server(const Json &json, SdkGameServer *into)
{
    if (!json.is_object())
        return false;
    const Json empty = Json::object();
    const Json &meta = json.contains("object_meta") && json["object_meta"].is_object() ? json["object_meta"] : empty;
    const Json &status = json.contains("status") && json["status"].is_object() ? json["status"] : empty;
    into->name = string_at(meta, "name");
    into->labels = string_pairs(meta.value("labels", Json::object()));
    into->annotations = string_pairs(meta.value("annotations", Json::object()));
    into->state = string_at(status, "state");
    into->address = string_at(status, "address");
    into->ports.clear();
    if (status.contains("ports") && status["ports"].is_array())
        for (const Json &port : status["ports"])
            if (port.is_object() && port.contains("port") && port["port"].is_number_integer())
                into->ports.emplace_back(string_at(port, "name"), port["port"].get<long>());
    into->players.clear();
    if (status.contains("players") && status["players"].is_object() && status["players"].contains("ids") &&
        status["players"]["ids"].is_array())
        for (const Json &id : status["players"]["ids"])
            if (id.is_string())
                into->players.push_back(id.get<std::string>());
    return true;
}

size_t collect(char *data, size_t size, size_t count, void *into)
{
    ((std::string *)into)->append(data, size * count);
    return size * count;
}

class Sdk {
public:
    bool open(long port);
    void close();
    void run();

    // On the script's thread.
    void ask(const SdkCall &call);
    void listening();
    void serviced() { serviced_since_health.store(true, std::memory_order_relaxed); }
    void finish();
    bool game_server(SdkGameServer *into);

    std::thread thread;

private:
    struct Transfer {
        CURL *easy = nullptr;
        curl_slist *headers = nullptr;
        std::string received;
        char error[CURL_ERROR_SIZE];
    };

    CURL *start(Transfer &transfer, const std::string &method, const std::string &path, const std::string &body,
                long timeout_ms);
    void stop(Transfer &transfer);
    void finished(CURL *easy, CURLcode code);
    void call_finished(CURLcode code, long status);
    void take_game_server(const std::string &text);
    void take_watched();
    void report(const Request &request, const std::string &failure, const std::string &reason);

    CURLM *multi = nullptr;
    std::string base;

    // Under mutex: what the script's thread hands over, and the game server as last heard of.
    std::mutex mutex;
    std::deque<Request> asked;
    bool finishing = false;
    bool known = false;
    SdkGameServer described;

    // On the script's thread only.
    bool script_set_state = false;
    bool script_shut_down = false;
    bool auto_ready_decided = false;

    // On the client's thread only.
    std::deque<Request> queue;
    Transfer call;          // the call under way, when call.easy is set
    Transfer reading;       // GET /gameserver
    Transfer watching;      // GET /watch/gameserver
    size_t watched_upto = 0;
    bool watched_since_reading = false;
    Clock::time_point retry_at;
    Clock::time_point watch_at;
    Clock::time_point next_health;
    bool ready_taken = false;
    bool last_calls = false;
    bool unreachable_at_end = false;
    std::string last_failure;
    std::atomic<bool> serviced_since_health{false};
};

bool Sdk::open(long port)
{
    multi = curl_multi_init();
    if (multi == nullptr) {
        log_line(LEVEL_WARNING, "server: cannot talk to Agones: libcurl did not start");
        return false;
    }
    base = "http://localhost:" + std::to_string(port);
    return true;
}

void Sdk::close()
{
    curl_multi_cleanup(multi);
}

CURL *Sdk::start(Transfer &transfer, const std::string &method, const std::string &path, const std::string &body,
                 long timeout_ms)
{
    CURL *easy = curl_easy_init();
    if (easy == nullptr)
        return nullptr;
    transfer.easy = easy;
    transfer.received.clear();
    transfer.error[0] = '\0';
    transfer.headers = curl_slist_append(nullptr, "Content-Type: application/json");
    std::string url = base + path;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer.received);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.error);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeout_ms);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, CALL_TIMEOUT_MS);
    // The SDK server is on this host: a proxy named in the environment must not be asked.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    if (method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.c_str());
        if (method != "POST")
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    curl_multi_add_handle(multi, easy);
    return easy;
}

void Sdk::stop(Transfer &transfer)
{
    if (transfer.easy == nullptr)
        return;
    curl_multi_remove_handle(multi, transfer.easy);
    curl_easy_cleanup(transfer.easy);
    curl_slist_free_all(transfer.headers);
    transfer.easy = nullptr;
    transfer.headers = nullptr;
}

void Sdk::report(const Request &request, const std::string &failure, const std::string &reason)
{
    // A failure is told again only when the call or the kind of failure changed.
    std::string told = request.name + " " + failure;
    if (told != last_failure)
        log_line(LEVEL_WARNING, "server: Agones did not take %s (%s)", request.name.c_str(), reason.c_str());
    last_failure = told;
}

void Sdk::call_finished(CURLcode code, long status)
{
    Request &request = queue.front();
    bool reached = code == CURLE_OK;
    if (reached && status == 200) {
        last_failure.clear();
        if (request.is_ready && !ready_taken) {
            // Health counts from the first ready, over the service calls after it.
            ready_taken = true;
            serviced_since_health = false;
            next_health = Clock::now() + HEALTH_INTERVAL;
        }
        queue.pop_front();
        return;
    }
    if (reached) {
        std::string detail = call.received.substr(0, 200);
        report(request, "status " + std::to_string(status),
               "HTTP status " + std::to_string(status) + (detail.empty() ? "" : ": " + detail));
        queue.pop_front();
        return;
    }
    report(request, "code " + std::to_string(code), call.error[0] != '\0' ? call.error : curl_easy_strerror(code));
    request.tries++;
    if (last_calls) {
        // The SDK server is not there as the program leaves: the calls before shutdown go
        // untried, and shutdown has its few tries.
        unreachable_at_end = true;
        if (!request.is_shutdown || request.tries >= SHUTDOWN_TRIES)
            queue.pop_front();
    }
    retry_at = Clock::now() + RETRY_INTERVAL;
}

void Sdk::take_game_server(const std::string &text)
{
    SdkGameServer game_server;
    Json json = Json::parse(text, nullptr, false);
    if (json.is_object() && json.contains("result"))
        json = json["result"];
    if (!read_game_server(json, &game_server))
        return;
    std::lock_guard<std::mutex> lock(mutex);
    described = std::move(game_server);
    known = true;
}

// The watch stream sends one JSON object a line, each the whole game server.
void Sdk::take_watched()
{
    size_t end;
    while ((end = watching.received.find('\n', watched_upto)) != std::string::npos) {
        take_game_server(watching.received.substr(watched_upto, end - watched_upto));
        watched_upto = end + 1;
        watched_since_reading = true;
    }
    if (watched_upto > 0) {
        watching.received.erase(0, watched_upto);
        watched_upto = 0;
    }
}

void Sdk::finished(CURL *easy, CURLcode code)
{
    long status = 0;
    if (code == CURLE_OK)
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (easy == call.easy) {
        call_finished(code, status);
        stop(call);
    } else if (easy == reading.easy) {
        // The watch stream may have brought a newer record meanwhile; this one would be older.
        if (status == 200 && !watched_since_reading)
            take_game_server(reading.received);
        stop(reading);
    } else if (easy == watching.easy) {
        // The stream ended (the SDK server went, or was not there yet): it is opened again.
        stop(watching);
        watch_at = Clock::now() + WATCH_RETRY_INTERVAL;
    }
}

void Sdk::run()
{
    next_health = Clock::now() + HEALTH_INTERVAL;
    watch_at = Clock::now();
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            while (!asked.empty()) {
                queue.push_back(std::move(asked.front()));
                asked.pop_front();
            }
            if (finishing && !last_calls) {
                last_calls = true;
                stop(watching);
                stop(reading);
            }
        }
        if (last_calls && unreachable_at_end)
            while (!queue.empty() && !queue.front().is_shutdown && call.easy == nullptr)
                queue.pop_front();
        if (last_calls && queue.empty() && call.easy == nullptr)
            break;

        Clock::time_point now = Clock::now();
        if (now >= next_health) {
            next_health = now + HEALTH_INTERVAL;
            bool queued = false;
            for (const Request &request : queue)
                queued = queued || request.name == "health";
            if (serviced_since_health.exchange(false) && ready_taken && !last_calls && !queued)
                queue.push_back({"health", "POST", "/health", "{}"});
        }
        if (call.easy == nullptr && !queue.empty() && now >= retry_at) {
            const Request &request = queue.front();
            start(call, request.method, request.path, request.body,
                  last_calls ? LAST_CALL_TIMEOUT_MS : CALL_TIMEOUT_MS);
        }
        if (!last_calls && watching.easy == nullptr && now >= watch_at) {
            // A stream has no end to time out at. The current record is read beside it, as
            // an older SDK server starts the stream only with the next change.
            start(watching, "GET", "/watch/gameserver", "", 0);
            watched_upto = 0;
            if (reading.easy == nullptr) {
                start(reading, "GET", "/gameserver", "", CALL_TIMEOUT_MS);
                watched_since_reading = false;
            }
        }

        int running;
        curl_multi_perform(multi, &running);
        if (watching.easy != nullptr)
            take_watched();
        CURLMsg *message;
        int left;
        while ((message = curl_multi_info_read(multi, &left)) != nullptr)
            if (message->msg == CURLMSG_DONE)
                finished(message->easy_handle, message->data.result);

        now = Clock::now();
        Clock::time_point wake = next_health;
        if (!queue.empty() && call.easy == nullptr)
            wake = std::min(wake, retry_at);
        if (watching.easy == nullptr && !last_calls)
            wake = std::min(wake, watch_at);
        long wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count();
        curl_multi_poll(multi, nullptr, 0, (int)std::max(0L, std::min(wait_ms, 1000L)), nullptr);
    }
    stop(call);
}

void Sdk::ask(const SdkCall &call)
{
    Request request = request_for(call);
    script_set_state = script_set_state || request.sets_state;
    script_shut_down = script_shut_down || request.is_shutdown;
    {
        std::lock_guard<std::mutex> lock(mutex);
        asked.push_back(std::move(request));
    }
    curl_multi_wakeup(multi);
}

void Sdk::listening()
{
    if (auto_ready_decided)
        return;
    auto_ready_decided = true;
    if (!script_set_state) {
        std::lock_guard<std::mutex> lock(mutex);
        asked.push_back(request_for({SdkCall::READY, "", "", 0}));
    }
    curl_multi_wakeup(multi);
}

void Sdk::finish()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!script_shut_down)
            asked.push_back(request_for({SdkCall::SHUTDOWN, "", "", 0}));
        finishing = true;
    }
    curl_multi_wakeup(multi);
}

bool Sdk::game_server(SdkGameServer *into)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (known)
        *into = described;
    return known;
}

Sdk *sdk;

void sdk_call(const SdkCall &call)
{
    sdk->ask(call);
}

bool sdk_game_server(SdkGameServer *into)
{
    return sdk->game_server(into);
}

void on_listening()
{
    sdk->listening();
}

void on_serviced()
{
    sdk->serviced();
}

// The port AGONES_SDK_HTTP_PORT names; 0 where it is unset, -1 where it is no port.
long sdk_port()
{
    long port = 0;
    const char *text;
    SettingFound found = number_setting("AGONES_SDK_HTTP_PORT", 1, 65535, &port, &text);
    if (found == SETTING_WRONG)
        log_line(LEVEL_WARNING, "server: AGONES_SDK_HTTP_PORT is not a port number: '%s'; running without Agones",
                 text);
    return found == SETTING_WRONG ? -1 : port;
}

}  // namespace

void agones_start(void)
{
    long port = sdk_port();
    if (port <= 0)
        return;
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        log_line(LEVEL_WARNING, "server: cannot talk to Agones: libcurl did not start");
        return;
    }
    sdk = new Sdk;
    if (!sdk->open(port)) {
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
    static const NetworkServerWatch watch = {on_listening, on_serviced};
    network_watch_servers(&watch);
    static const GameServerSdk calls = {sdk_call, sdk_game_server};
    network_use_sdk(&calls);
}

void agones_finish(void)
{
    if (sdk == nullptr)
        return;
    network_watch_servers(nullptr);
    network_use_sdk(nullptr);
    sdk->finish();
    sdk->thread.join();
    sdk->close();
    delete sdk;
    sdk = nullptr;
    curl_global_cleanup();
}
