// The message objects that service hands out, their classes and the MESSAGE_ constants.
#include "network.h"

void find_message_classes(FeriteScript *script, MessageClasses *classes)
{
    classes->connect = find_class(script, script->mainns, "Network.ConnectMessage");
    classes->disconnect = find_class(script, script->mainns, "Network.DisconnectMessage");
    classes->data = find_class(script, script->mainns, "Network.DataMessage");
}

static FeriteClass *message_class(const MessageClasses *classes, ENetEventType type)
{
    switch (type) {
    case ENET_EVENT_TYPE_CONNECT:
        return classes->connect;
    case ENET_EVENT_TYPE_DISCONNECT:
        return classes->disconnect;
    case ENET_EVENT_TYPE_RECEIVE:
        return classes->data;
    default:
        return NULL;
    }
}

FeriteVariable *network_message(FeriteScript *script, const MessageClasses *classes, const ENetEvent *event,
                                FeriteVariable *peer)
{
    FeriteVariable *message = build_object(script, message_class(classes, event->type));
    if (message == NULL)
        return NULL;
    set_member_int(script, VAO(message), "type", (int32_t)event->type);
    set_member(script, VAO(message), "peer", peer);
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
