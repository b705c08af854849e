#pragma once

// Owners of the GLib and GDBus handles the bridge keeps: each releases its reference when it goes.

#include <gio/gio.h>

#include "support/c_owner.h"

namespace toolkit::detail {

using Variant = COwner<GVariant, g_variant_unref>;
using DbusConnection = COwner<GDBusConnection, g_object_unref>;
using DbusMessage = COwner<GDBusMessage, g_object_unref>;
using Cancellable = COwner<GCancellable, g_object_unref>;
using Error = COwner<GError, g_error_free>;

// Takes a new value (floating or not) into an owner.
inline Variant ownVariant(GVariant* value) {
  return Variant(value != nullptr ? g_variant_ref_sink(value) : nullptr);
}

}  // namespace toolkit::detail
