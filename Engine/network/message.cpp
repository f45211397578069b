// The message objects that service hands out, their classes and the MESSAGE_ constants.
#include "network.h"

// Marks the message classes registered here (in their odata), whose objects are made
// with their type already; a class of the script's own under their name gets it set.
static const char made_with_type = 0;

void find_message_classes(FeriteScript *script, MessageClasses *classes)
{
    classes->connect = find_class(script, script->mainns, "Network.ConnectMessage");
    classes->disconnect = find_class(script, script->mainns, "Network.DisconnectMessage");
    classes->data = find_class(script, script->mainns, "Network.DataMessage");
}

NATIVE_HOT static FeriteClass *message_class(const MessageClasses *classes, ENetEventType type)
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

NATIVE_HOT FeriteVariable *network_message(FeriteScript *script, const MessageClasses *classes, const ENetEvent *event,
                                FeriteVariable *peer)
{
    FeriteVariable *message = build_object(script, message_class(classes, event->type));
    if (message == NULL)
        return NULL;
    if (VAO(message)->klass->odata != &made_with_type)
        set_member_int(script, VAO(message), "type", (int32_t)event->type);
    set_member(script, VAO(message), "peer", peer);
    if (event->type == ENET_EVENT_TYPE_RECEIVE)
        set_member_bytes(script, VAO(message), "data", (const char *)event->packet->data, event->packet->dataLength);
    return message;
}

/*
 * A message class whose objects are made with their type (its default), and the
 * DataMessage with its data, as fields of the class rather than members attached to each
 * object: service fills such a field, and the script reads it, at a fraction of the cost.
 * The peer a server's message carries is attached, since a client's messages have none.
 */
static FeriteClass *declare_message_class(FeriteScript *script, FeriteNamespace *ns, const char *name,
                                          ENetEventType type)
{
    FeriteClass *klass = register_class(script, ns, name);
    if (klass != NULL &&
        ferite_register_class_variable(script, klass, "type",
                                       ferite_create_number_long_variable(script, "type", type, FE_STATIC), 0))
        klass->odata = (void *)&made_with_type;
    return klass;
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
    declare_message_class(script, network_namespace, "ConnectMessage", ENET_EVENT_TYPE_CONNECT);
    declare_message_class(script, network_namespace, "DisconnectMessage", ENET_EVENT_TYPE_DISCONNECT);
    FeriteClass *data = declare_message_class(script, network_namespace, "DataMessage", ENET_EVENT_TYPE_RECEIVE);
    if (data != NULL)
        ferite_register_class_variable(
            script, data, "data", ferite_create_string_variable_from_ptr(script, "data", "", 0, FE_CHARSET_DEFAULT, FE_STATIC),
            0);
}
