/*
 * Gives each callback entry a default request call context: both constructors point it at one
 * shared static instance, so a new entry's request context starts non-null until a binding lends
 * itself to that entry.
 */
#include "OEMInterface/CallbackEntry.h"

namespace OEMInterface {
namespace {

// Built before main; entries only keep its address.
NullRequestCallContext_t g_nullRequestCallContext;

}  // namespace

NullRequestCallContext_t& NullRequestCallContext_t::instance() { return g_nullRequestCallContext; }

CallbackEntryBase::CallbackEntryBase()
    : m_id(CALLBACK_ID_NONE), m_context(nullptr), m_requestCallContext(&NullRequestCallContext_t::instance()) {}

CallbackEntryBase::CallbackEntryBase(CallbackID_t id, const void* context)
    : m_id(id), m_context(context), m_requestCallContext(&NullRequestCallContext_t::instance()) {}

}  // namespace OEMInterface
