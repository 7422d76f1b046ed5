// The legacy result of a facade call: its status, with pubErrmsg pointing at
// the message of a failure. The one place that writes pubErrmsg and the
// calling thread's mvt_last_message().
#pragma once

#include "facade/facade.h"

namespace mvt::api {

// The value of a successful result; for a failure, records its message and
// returns its status. pubErrmsg is shared by every thread: a relaxed atomic
// store makes concurrent failures defined (the last store wins) and costs a
// plain store on x86. The thread's own copy is a plain thread-local store.
int legacy_status(facade::Result r) noexcept;

}  // namespace mvt::api
