// The message objects that service hands out, their classes and the MESSAGE_ constants.
#include "network.h"

// The paths must match the class names registered in game_engine_network_message_init. An event of
// no listed type gives NULL, and so no message.
static const char *message_class(ENetEventType type)
{
    switch (type) {
    case ENET_EVENT_TYPE_CONNECT:
        return "Network.ConnectMessage";
    case ENET_EVENT_TYPE_DISCONNECT:
        return "Network.DisconnectMessage";
    case ENET_EVENT_TYPE_RECEIVE:
        return "Network.DataMessage";
    default:
        return NULL;
    }
}

// On a NULL return, peer has not been handed over and is still the caller's; otherwise the message
// takes it. A client passes NULL, which leaves the member unset.
FeriteVariable *network_message(FeriteScript *script, const ENetEvent *event, FeriteVariable *peer)
{
    const char *path = message_class(event->type);
    FeriteVariable *message = path != NULL ? build_object(script, find_class(script, script->mainns, path)) : NULL;
    if (message == NULL)
        return NULL;
    // The same ENet values stand behind the MESSAGE_ constants, so a script can compare type with
    // them.
    set_member_int(script, VAO(message), "type", (int32_t)event->type);
    set_member(script, VAO(message), "peer", peer);
    // Only a receive event carries a packet. Its length is passed along, so NUL bytes and empty
    // packets come through intact.
    if (event->type == ENET_EVENT_TYPE_RECEIVE)
        set_member_bytes(script, VAO(message), "data", (const char *)event->packet->data, event->packet->dataLength);
    return message;
}

void game_engine_network_message_init(FeriteScript *script, FeriteNamespace *network_namespace)
{
    static const NativeConstant constants[] = {
        {"MESSAGE_DATA", ENET_EVENT_TYPE_RECEIVE},
        {"MESSAGE_CONNECT", ENET_EVENT_TYPE_CONNECT},
        {"MESSAGE_DISCONNECT", ENET_EVENT_TYPE_DISCONNECT},
    };
    register_constants(script, network_namespace, constants);
    // Records that service fills.
    register_class(script, network_namespace, "ConnectMessage");
    register_class(script, network_namespace, "DisconnectMessage");
    register_class(script, network_namespace, "DataMessage");
}
