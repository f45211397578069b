// The message objects that service hands out, their classes and the MESSAGE_ constants,
// all made from one table of the kinds of message: an ENet event becomes the message of
// its type's row, so a new kind is a new row.
#include <stdio.h>
#include "network.h"

namespace {

struct MessageKind {
    ENetEventType type;
    const char *constant;
    const char *name;   /* of the class, in the Network namespace */
    bool carries_data;  /* the packet's bytes, as the member `data` */
};

// In the order of ENet's event types, which index MessageClasses.
const MessageKind kinds[] = {
    {ENET_EVENT_TYPE_CONNECT, "MESSAGE_CONNECT", "ConnectMessage", false},
    {ENET_EVENT_TYPE_DISCONNECT, "MESSAGE_DISCONNECT", "DisconnectMessage", false},
    {ENET_EVENT_TYPE_RECEIVE, "MESSAGE_DATA", "DataMessage", true},
};
static_assert(sizeof kinds / sizeof kinds[0] == MESSAGE_KINDS, "a row for every kind of message");

// Marks the message classes registered here (in their odata), whose objects are made
// with their type already; a class of the script's own under their name gets it set.
const char made_with_type = 0;

NATIVE_HOT const MessageKind *kind_of(ENetEventType type)
{
    return type >= ENET_EVENT_TYPE_CONNECT && type <= MESSAGE_KINDS ? &kinds[type - 1] : NULL;
}

} // namespace

void find_message_classes(FeriteScript *script, MessageClasses *classes)
{
    for (const MessageKind &kind : kinds) {
        char path[64];
        snprintf(path, sizeof path, "Network.%s", kind.name);
        classes->of_type[kind.type - 1] = find_class(script, script->mainns, path);
    }
}

NATIVE_HOT FeriteVariable *network_message(FeriteScript *script, const MessageClasses *classes, const ENetEvent *event,
                                           FeriteVariable *peer)
{
    const MessageKind *kind = kind_of(event->type);
    FeriteVariable *message = kind != NULL ? build_object(script, classes->of_type[kind->type - 1]) : NULL;
    if (message == NULL)
        return NULL;
    if (VAO(message)->klass->odata != &made_with_type)
        set_member_int(script, VAO(message), "type", (int32_t)event->type);
    set_member(script, VAO(message), "peer", peer);
    if (kind->carries_data)
        set_member_bytes(script, VAO(message), "data", (const char *)event->packet->data, event->packet->dataLength);
    return message;
}

/*
 * The constants, then the message classes. Each class's objects are made with their type
 * (its default), and a DataMessage with its data, as fields of the class rather than
 * members attached to each object: service fills such a field, and the script reads it,
 * at a fraction of the cost. The peer a server's message carries is attached, since a
 * client's messages have none.
 */
void game_engine_network_message_init(FeriteScript *script, FeriteNamespace *network_namespace)
{
    for (const MessageKind &kind : kinds) {
        const NativeConstant constant[] = {{kind.constant, kind.type}};
        register_constants(script, network_namespace, constant);
    }
    for (const MessageKind &kind : kinds) {
        FeriteClass *klass = register_class(script, network_namespace, kind.name);
        if (klass == NULL)
            continue;
        if (ferite_register_class_variable(script, klass, "type",
                                           ferite_create_number_long_variable(script, "type", kind.type, FE_STATIC), 0))
            klass->odata = (void *)&made_with_type;
        if (kind.carries_data)
            ferite_register_class_variable(script, klass, "data",
                                           ferite_create_string_variable_from_ptr(script, "data", "", 0,
                                                                                  FE_CHARSET_DEFAULT, FE_STATIC),
                                           0);
    }
}
