// The GStreamer tests run in one process with the plugin loaded from the build folder.

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::signal(SIGPIPE, SIG_IGN);  // a pipe's reader may stop before its writer
    // The plugin of this build, with a registry of its own, scanned in this process so that a
    // sanitizer build's plugin finds its runtime; never the user's plugins or registry.
    setenv("GST_PLUGIN_PATH", PELMORA_GST_PLUGIN_DIR, 1);
    setenv("GST_REGISTRY", PELMORA_GST_PLUGIN_DIR "/test-registry.bin", 1);
    setenv("GST_REGISTRY_FORK", "no", 1);
    gst_init(&argc, &argv);
    const int result = RUN_ALL_TESTS();
    gst_deinit();
    return result;
}
