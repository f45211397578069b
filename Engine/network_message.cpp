// The objects that the Network natives build for scripts: transports and messages.
#include "network_enet.h"

FeriteClass *network_class(FeriteScript *script, const char *path)
{
    // A script may have put something else under one of these names.
    FeriteNamespaceBucket *nsb = ferite_find_namespace(script, script->mainns, path, FENS_CLS);
    if (nsb == NULL || nsb->type != FENS_CLS)
        return NULL;
    return (FeriteClass *)nsb->data;
}

FeriteVariable *network_build(FeriteScript *script, const char *path)
{
    FeriteClass *klass = network_class(script, path);
    if (klass == NULL)
        return NULL;
    FeriteVariable *object = ferite_build_object(script, klass);
    if (object == NULL || VAO(object) == NULL) {
        if (object != NULL)
            ferite_variable_destroy(script, object);
        return NULL;
    }
    return object;
}

void network_set_int(FeriteScript *script, FeriteObject *object, const char *name, int32_t value)
{
    FeriteVariable *member = ferite_create_number_long_variable(script, name, value, FE_ALLOC);
    if (member != NULL)
        ferite_object_set_var(script, object, name, member);
}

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

static void set_payload(FeriteScript *script, FeriteObject *message, const ENetPacket *packet)
{
    // The engine measures up to a NUL when given length 0, so an empty packet must not
    // hand over its (possibly absent) bytes.
    const char *bytes = packet->dataLength > 0 ? (const char *)packet->data : "";
    FeriteVariable *data = ferite_create_string_variable_from_ptr(
        script, "data", bytes, packet->dataLength, FE_CHARSET_DEFAULT, FE_ALLOC);
    if (data != NULL)
        ferite_object_set_var(script, message, "data", data);
}

FeriteVariable *network_message(FeriteScript *script, const ENetEvent *event, FeriteVariable *peer)
{
    const char *path = message_class(event->type);
    FeriteVariable *message = path != NULL ? network_build(script, path) : NULL;
    if (message == NULL)
        return NULL;
    network_set_int(script, VAO(message), "type", (int32_t)event->type);
    if (peer != NULL)
        ferite_object_set_var(script, VAO(message), "peer", peer);
    if (event->type == ENET_EVENT_TYPE_RECEIVE)
        set_payload(script, VAO(message), event->packet);
    return message;
}
