// The calls a server script makes to the SDK server of the fleet that runs it (Agones), and
// the GameServer record that describes the game server. Each call only queues its request
// with the program's SDK client (game_server_sdk.h), which makes it on a thread of its
// own, so none of them waits; without a client (the game, a server outside a fleet) each
// says so by its result.
#include <string>
#include "game_server_sdk.h"
#include "network.h"

static const GameServerSdk *sdk;

void network_use_sdk(const GameServerSdk *given)
{
    sdk = given;
}

static FeriteVariable *ask(FeriteScript *script, const SdkCall &call)
{
    if (sdk == NULL)
        return result_bool(script, false);
    sdk->call(call);
    return result_bool(script, true);
}

static std::string text_of(const FeriteString *string)
{
    return string != NULL ? std::string(string->data, string->length) : std::string();
}

FE_NATIVE_FUNCTION(game_engine_network_agones_ready)
{
    return ask(script, {SdkCall::READY, "", "", 0});
}

FE_NATIVE_FUNCTION(game_engine_network_agones_allocate)
{
    return ask(script, {SdkCall::ALLOCATE, "", "", 0});
}

FE_NATIVE_FUNCTION(game_engine_network_agones_reserve)
{
    double seconds = 0;
    ferite_get_parameters(params, 1, &seconds);
    // A negative time (or NaN) is no reservation; a fraction is cut off, as Agones counts
    // whole seconds.
    if (!(seconds >= 0))
        return result_bool(script, false);
    return ask(script, {SdkCall::RESERVE, "", "", (long)number_to_i32(seconds)});
}

FE_NATIVE_FUNCTION(game_engine_network_agones_shutdown)
{
    return ask(script, {SdkCall::SHUTDOWN, "", "", 0});
}

FE_NATIVE_FUNCTION(game_engine_network_agones_set_label)
{
    FeriteString *key = NULL, *value = NULL;
    ferite_get_parameters(params, 2, &key, &value);
    return ask(script, {SdkCall::LABEL, text_of(key), text_of(value), 0});
}

FE_NATIVE_FUNCTION(game_engine_network_agones_set_annotation)
{
    FeriteString *key = NULL, *value = NULL;
    ferite_get_parameters(params, 2, &key, &value);
    return ask(script, {SdkCall::ANNOTATION, text_of(key), text_of(value), 0});
}

FE_NATIVE_FUNCTION(game_engine_network_agones_player_connect)
{
    FeriteString *id = NULL;
    ferite_get_parameters(params, 1, &id);
    return ask(script, {SdkCall::PLAYER_CONNECT, text_of(id), "", 0});
}

FE_NATIVE_FUNCTION(game_engine_network_agones_player_disconnect)
{
    FeriteString *id = NULL;
    ferite_get_parameters(params, 1, &id);
    return ask(script, {SdkCall::PLAYER_DISCONNECT, text_of(id), "", 0});
}

FE_NATIVE_FUNCTION(game_engine_network_agones_state)
{
    SdkGameServer game_server;
    if (sdk == NULL || !sdk->game_server(&game_server))
        game_server.state.clear();
    HeldVariable state(script, ferite_create_string_variable_from_ptr(script, RESULT_STRING, game_server.state.data(),
                                                                      game_server.state.size(), FE_CHARSET_DEFAULT,
                                                                      FE_STATIC));
    return native_result(state.release());
}

static FeriteVariable *string_variable(FeriteScript *script, const char *name, const std::string &text)
{
    return ferite_create_string_variable_from_ptr(script, name, text.data(), text.size(), FE_CHARSET_DEFAULT,
                                                  FE_STATIC);
}

// Appends value under key (or under no key for an empty key), taking the variable over.
static void append(FeriteScript *script, FeriteVariable *array, const std::string &key, FeriteVariable *value)
{
    HeldVariable held(script, value);
    if (held.get() == NULL)
        return;
    FeriteString *name = key.empty() ? NULL : ferite_str_new(script, key.data(), key.size(), FE_CHARSET_DEFAULT);
    ferite_uarray_insert(script, VAUA(array), VAUA(array)->size, held.get(), name);
    if (name != NULL)
        ferite_str_destroy(script, name);
}

static FeriteVariable *keyed_texts(FeriteScript *script, const char *name,
                                   const std::vector<std::pair<std::string, std::string>> &pairs)
{
    FeriteVariable *array = ferite_create_uarray_variable(script, name, (int)pairs.size(), FE_STATIC);
    if (array != NULL)
        for (const auto &pair : pairs)
            append(script, array, pair.first, string_variable(script, "value", pair.second));
    return array;
}

/*
 * A GameServer object: name, state and address as strings, port (the first one's, 0 for
 * none), ports keyed by their names, labels and annotations keyed by theirs, and players
 * (the IDs of those connected, as player tracking lists them). Null while the SDK server
 * has not described the game server yet, and without a fleet.
 */
FE_NATIVE_FUNCTION(game_engine_network_agones_game_server)
{
    SdkGameServer game_server;
    if (sdk == NULL || !sdk->game_server(&game_server))
        return result_null_object(script);
    HeldVariable record(script, build_object(script, find_class(script, script->mainns, "Network.GameServer")));
    if (record.get() == NULL)
        return result_null_object(script);
    FeriteObject *object = VAO(record.get());
    set_member(script, object, "name", string_variable(script, "name", game_server.name));
    set_member(script, object, "state", string_variable(script, "state", game_server.state));
    set_member(script, object, "address", string_variable(script, "address", game_server.address));
    set_member_int(script, object, "port", game_server.ports.empty() ? 0 : game_server.ports[0].second);
    FeriteVariable *ports = ferite_create_uarray_variable(script, "ports", (int)game_server.ports.size(), FE_STATIC);
    if (ports != NULL)
        for (const auto &port : game_server.ports)
            append(script, ports, port.first,
                   ferite_create_number_long_variable(script, "port", port.second, FE_STATIC));
    set_member(script, object, "ports", ports);
    set_member(script, object, "labels", keyed_texts(script, "labels", game_server.labels));
    set_member(script, object, "annotations", keyed_texts(script, "annotations", game_server.annotations));
    FeriteVariable *players = ferite_create_uarray_variable(script, "players", (int)game_server.players.size(),
                                                            FE_STATIC);
    if (players != NULL)
        for (const std::string &id : game_server.players)
            append(script, players, "", string_variable(script, "id", id));
    set_member(script, object, "players", players);
    return native_result(record.release());
}

void game_engine_network_fleet_init(FeriteScript *script, FeriteNamespace *network_namespace)
{
    static const NativeFunction functions[] = {
        {"agonesReady", game_engine_network_agones_ready, ""},
        {"agonesAllocate", game_engine_network_agones_allocate, ""},
        {"agonesReserve", game_engine_network_agones_reserve, "n"},
        {"agonesShutdown", game_engine_network_agones_shutdown, ""},
        {"agonesSetLabel", game_engine_network_agones_set_label, "ss"},
        {"agonesSetAnnotation", game_engine_network_agones_set_annotation, "ss"},
        {"agonesPlayerConnect", game_engine_network_agones_player_connect, "s"},
        {"agonesPlayerDisconnect", game_engine_network_agones_player_disconnect, "s"},
        {"agonesState", game_engine_network_agones_state, ""},
        {"agonesGameServer", game_engine_network_agones_game_server, ""},
    };
    register_functions(script, network_namespace, functions);
    register_class(script, network_namespace, "GameServer");
}
