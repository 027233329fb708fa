#include "platform/VideoCheck.h"

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <utility>

namespace platform {

namespace {

// Longer than any video sequence shows its clip.
constexpr GstClockTime kTimeout = 10 * GST_SECOND;

}  // namespace

struct VideoCheck::State {
  Failed failed;
  GstDiscoverer* discoverer = nullptr;
  gulong discoveredHandler = 0;
  gulong finishedHandler = 0;
  // The discoverer has nothing more to read.
  bool finished = false;

  static void onFinished(GstDiscoverer*, gpointer data) { static_cast<State*>(data)->finished = true; }

  // GStreamer's discoverer cannot be stopped while it reads (stopping takes
  // a lock that its own pad handlers then wait for): one that is given up
  // finishes its file, at most its timeout later, and is let go then, from
  // the main loop.
  static void releaseWhenFinished(GstDiscoverer* discoverer) {
    g_signal_connect(discoverer, "finished", G_CALLBACK(+[](GstDiscoverer* d, gpointer) {
                       g_idle_add(&State::release, d);
                     }),
                     nullptr);
  }
  static gboolean release(gpointer data) {
    auto* discoverer = static_cast<GstDiscoverer*>(data);
    gst_discoverer_stop(discoverer);
    g_object_unref(discoverer);
    return G_SOURCE_REMOVE;
  }

  static void discovered(GstDiscoverer*, GstDiscovererInfo* info, GError* error, gpointer data) {
    auto* state = static_cast<State*>(data);
    std::string reason;
    switch (gst_discoverer_info_get_result(info)) {
      case GST_DISCOVERER_OK:
      case GST_DISCOVERER_TIMEOUT:
      case GST_DISCOVERER_BUSY:
        return;
      case GST_DISCOVERER_URI_INVALID:
        reason = "its name cannot be made into a file address";
        break;
      case GST_DISCOVERER_MISSING_PLUGINS: {
        reason = "GStreamer lacks a plugin it needs";
        // The array is ours, its texts the information's.
        const gchar** missing = gst_discoverer_info_get_missing_elements_installer_details(info);
        for (const gchar** detail = missing; detail && *detail; ++detail)
          reason += std::string(detail == missing ? " (" : ", ") + *detail;
        if (missing && *missing) reason += ")";
        g_free(missing);
        break;
      }
      case GST_DISCOVERER_ERROR:
      default:
        reason = error && error->message && *error->message ? error->message : "GStreamer cannot read it";
        break;
    }
    if (!state->failed) return;
    // Once: the report may end the check.
    const Failed failed = std::move(state->failed);
    state->failed = nullptr;
    failed(reason);
  }
};

VideoCheck::VideoCheck(const std::string& path, Failed failed) : state_(std::make_unique<State>()) {
  state_->failed = std::move(failed);
  if (!gst_init_check(nullptr, nullptr, nullptr)) return;
  GError* error = nullptr;
  gchar* uri = gst_filename_to_uri(path.c_str(), &error);
  if (!uri) {
    g_clear_error(&error);
    return;
  }
  state_->discoverer = gst_discoverer_new(kTimeout, &error);
  g_clear_error(&error);
  if (state_->discoverer) {
    state_->discoveredHandler =
        g_signal_connect(state_->discoverer, "discovered", G_CALLBACK(&State::discovered), state_.get());
    state_->finishedHandler =
        g_signal_connect(state_->discoverer, "finished", G_CALLBACK(&State::onFinished), state_.get());
    gst_discoverer_start(state_->discoverer);
    if (!gst_discoverer_discover_uri_async(state_->discoverer, uri)) state_->finished = true;
  }
  g_free(uri);
}

VideoCheck::~VideoCheck() {
  if (!state_->discoverer) return;
  g_signal_handler_disconnect(state_->discoverer, state_->discoveredHandler);
  g_signal_handler_disconnect(state_->discoverer, state_->finishedHandler);
  if (state_->finished)
    State::release(state_->discoverer);
  else
    State::releaseWhenFinished(state_->discoverer);
}

}  // namespace platform
