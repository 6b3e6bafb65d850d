/*
 * Checks that the CLAP declarations in clap_abi.h match what a host expects: the version and its
 * compatibility rule, the identifier strings a host looks up by name, the numeric event,
 * process-status and parameter constants, and the byte size of each record passed across the
 * plugin boundary. Every test compares the header's value against a literal, so any edit to the
 * header that changes the binary interface shows up here as a mismatch.
 */
#include "platform/clap/clap_abi.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace {

// The last two cases show that the major number decides: 1.0.0 passes while 0.9.9 fails, even
// though its minor and revision numbers are higher.
TEST(ClapAbi, VersionIs1_2_10AndOnlyMajorVersionOneIsCompatible) {
    EXPECT_EQ(CLAP_VERSION.major, 1u);
    EXPECT_EQ(CLAP_VERSION.minor, 2u);
    EXPECT_EQ(CLAP_VERSION.revision, 10u);
    EXPECT_TRUE(clap_version_is_compatible(CLAP_VERSION));
    EXPECT_TRUE(clap_version_is_compatible(clap_version_t{1, 0, 0}));
    EXPECT_FALSE(clap_version_is_compatible(clap_version_t{0, 9, 9}));
}

TEST(ClapAbi, IdentifierStrings) {
    const std::vector<std::pair<const char*, std::string>> ids = {
        {CLAP_PLUGIN_FACTORY_ID, "clap.plugin-factory"},
        {CLAP_EXT_AUDIO_PORTS, "clap.audio-ports"},
        {CLAP_EXT_PARAMS, "clap.params"},
        {CLAP_EXT_STATE, "clap.state"},
        {CLAP_EXT_GUI, "clap.gui"},
        {CLAP_EXT_LATENCY, "clap.latency"},
        {CLAP_EXT_TAIL, "clap.tail"},
        {CLAP_PORT_STEREO, "stereo"},
        {CLAP_WINDOW_API_X11, "x11"},
        {CLAP_ENTRY_SYMBOL, "clap_entry"},
    };
    // EXPECT_EQ between a const char* and a std::string compares the text and not the pointer,
    // because std::string's operator== accepts a C string.
    for (const auto& [actual, expected] : ids)
        EXPECT_EQ(actual, expected);
}

TEST(ClapAbi, EventAndStatusConstants) {
    EXPECT_EQ(CLAP_CORE_EVENT_SPACE_ID, 0);
    EXPECT_EQ(CLAP_EVENT_PARAM_VALUE, 5);
    EXPECT_EQ(CLAP_EVENT_PARAM_MOD, 6);
    EXPECT_EQ(CLAP_EVENT_PARAM_GESTURE_BEGIN, 7);
    EXPECT_EQ(CLAP_EVENT_PARAM_GESTURE_END, 8);
    EXPECT_EQ(CLAP_EVENT_TRANSPORT, 9);
    EXPECT_EQ(CLAP_PROCESS_ERROR, 0);
    EXPECT_EQ(CLAP_PROCESS_CONTINUE, 1);
    EXPECT_EQ(CLAP_PROCESS_TAIL, 3);
    EXPECT_EQ(CLAP_PROCESS_SLEEP, 4);
    EXPECT_EQ(CLAP_PARAM_IS_AUTOMATABLE, 1 << 5);
    EXPECT_EQ(CLAP_PARAM_RESCAN_VALUES, 1);
    EXPECT_EQ(CLAP_INVALID_ID, 0xFFFFFFFFu);
}

// These literals hold for a 64-bit Linux target with its usual alignment and padding; another ABI
// would give other sizes, so a failure elsewhere may not mean the header changed.
TEST(ClapAbi, RecordSizesMatchThe64BitLinuxLayout) {
    const std::vector<std::pair<std::size_t, std::size_t>> sizes = {
        {sizeof(clap_version_t), 12},          {sizeof(clap_plugin_entry_t), 40},
        {sizeof(clap_plugin_factory_t), 24},   {sizeof(clap_plugin_descriptor_t), 88},
        {sizeof(clap_plugin_t), 96},           {sizeof(clap_host_t), 88},
        {sizeof(clap_process_t), 64},          {sizeof(clap_audio_buffer_t), 32},
        {sizeof(clap_event_header_t), 16},     {sizeof(clap_event_param_value_t), 56},
        {sizeof(clap_event_param_mod_t), 56},  {sizeof(clap_event_param_gesture_t), 20},
        {sizeof(clap_event_transport_t), 104}, {sizeof(clap_audio_port_info_t), 288},
        {sizeof(clap_param_info_t), 1320},     {sizeof(clap_plugin_params_t), 48},
        {sizeof(clap_host_params_t), 24},      {sizeof(clap_window_t), 16},
        {sizeof(clap_gui_resize_hints_t), 12}, {sizeof(clap_plugin_gui_t), 120},
        {sizeof(clap_host_gui_t), 40},
    };
    // Indexing by row lets a failure name the table entry that differs, since the sizeof values
    // carry no name of their own.
    for (std::size_t i = 0; i < sizes.size(); ++i)
        EXPECT_EQ(sizes[i].first, sizes[i].second) << "row " << i;
}

} // namespace
