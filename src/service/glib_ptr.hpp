// Ownership of GLib objects and memory: unique_ptr with the right release.
#pragma once

#include <memory>

#include <glib-object.h>

namespace qv {

struct GObjectUnref {
  void operator()(gpointer object) const {
    // unique_ptr skips its deleter for null; the test matters when the functor is called directly.
    if (object) g_object_unref(object);
  }
};
// Takes over one reference, so a borrowed object needs g_object_ref before it is wrapped.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFreeDeleter {
  // g_free accepts null, so no test is needed.
  void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GBytesUnref {
  void operator()(GBytes* b) const {
    if (b) g_bytes_unref(b);
  }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

struct GErrorFree {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

}  // namespace qv
