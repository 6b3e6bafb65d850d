// CLAP binary interface (version 1.2): the module entry, the plug-in factory, the plug-in and
// host records, processing and events, streams, and the extensions this project uses
// (audio-ports, params, state, gui, latency, tail).
//
// CLAP is a C interface: every record below is a plain C struct of data and function pointers
// with the layout of 64-bit Linux, and the names are the interface's own (clap_ prefix, global
// namespace, with the usual _t aliases). The function pointers use the platform's C calling
// convention, which on Linux x86_64 is the ordinary one.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Version

typedef struct clap_version {
    // Three unsigned 32-bit fields with no padding, 12 bytes, which is why the first pointer after
    // a version in a record starts at offset 16.
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
} clap_version_t;

inline constexpr uint32_t CLAP_VERSION_MAJOR = 1;
inline constexpr uint32_t CLAP_VERSION_MINOR = 2;
inline constexpr uint32_t CLAP_VERSION_REVISION = 10;
// Aggregate of the three constants above, usable directly as the initialiser of a clap_version_t
// field.
inline constexpr clap_version_t CLAP_VERSION = {CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR,
                                                CLAP_VERSION_REVISION};

// Every 1.x version is binary compatible with every other.
constexpr bool clap_version_is_compatible(const clap_version_t v) {
    // Only the major number is read: 1.0.0 and 1.2.10 both pass, 0.9.0 fails, and minor and
    // revision never decide.
    return v.major >= 1;
}

// ---------------------------------------------------------------------------------------------
// Common types and sizes

typedef uint32_t clap_id;
// All 32 bits set, 4294967295, so a real id must be smaller; used where a field names no id, such
// as in_place_pair.
inline constexpr clap_id CLAP_INVALID_ID = 0xFFFFFFFFu;

// Fixed capacities of the character arrays below: CLAP_NAME_SIZE for names, CLAP_PATH_SIZE for the
// parameter module path.
enum {
    CLAP_NAME_SIZE = 256,
    CLAP_PATH_SIZE = 1024,
};

typedef int64_t clap_beattime; // fixed point, CLAP_BEATTIME_FACTOR units per beat
typedef int64_t clap_sectime;  // fixed point, CLAP_SECTIME_FACTOR units per second
// Both timelines use 2^31 units per beat or second in a 64-bit integer: 2.5 beats is 2.5 *
// 2147483648 = 5368709120, already beyond the 32-bit range.
inline constexpr int64_t CLAP_BEATTIME_FACTOR = int64_t{1} << 31;
inline constexpr int64_t CLAP_SECTIME_FACTOR = int64_t{1} << 31;

// ---------------------------------------------------------------------------------------------
// Events

typedef struct clap_event_header {
    // Every event begins with this header; a reader takes events from a list by index and relies
    // on size for how many bytes the full event occupies, since the concrete records below differ
    // in size.
    uint32_t size;     // size of the whole event, header included
    uint32_t time;     // sample offset within the block
    uint16_t space_id; // CLAP_CORE_EVENT_SPACE_ID for the types below
    uint16_t type;
    uint32_t flags; // clap_event_flags
} clap_event_header_t;

// The type numbers in the enum below mean these events only when space_id equals this value; a
// header from another space must not be cast to these records.
inline constexpr uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

enum clap_event_flags {
    CLAP_EVENT_IS_LIVE = 1 << 0,
    CLAP_EVENT_DONT_RECORD = 1 << 1,
};

// Values of clap_event_header::type within the core space; each selects which record the header
// starts, e.g. 5 is clap_event_param_value_t.
enum {
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
    CLAP_EVENT_MIDI_SYSEX = 11,
    CLAP_EVENT_MIDI2 = 12,
};

// Header 16 bytes, param_id at 16, cookie padded to 24, note_id at 32, the three 16-bit fields at
// 36, 38 and 40, then value padded to 48: 56 bytes.
typedef struct clap_event_param_value {
    clap_event_header_t header;
    clap_id param_id;
    void* cookie;
    int32_t note_id; // -1 (and -1 below) for a global change
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value; // plain value
} clap_event_param_value_t;

// Same layout as clap_event_param_value_t with amount in place of value, so both share every
// offset up to 48.
typedef struct clap_event_param_mod {
    clap_event_header_t header;
    clap_id param_id;
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double amount;
} clap_event_param_mod_t;

// No pointer or double follows the header, so alignment stays at 4 and the size is 16 + 4 = 20,
// not 24.
typedef struct clap_event_param_gesture {
    clap_event_header_t header;
    clap_id param_id;
} clap_event_param_gesture_t;

// Bits of clap_event_transport::flags; the HAS_ bits say which groups of fields below hold
// meaningful values.
enum clap_transport_flags {
    CLAP_TRANSPORT_HAS_TEMPO = 1 << 0,
    CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1 << 1,
    CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1 << 2,
    CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1 << 3,
    CLAP_TRANSPORT_IS_PLAYING = 1 << 4,
    CLAP_TRANSPORT_IS_RECORDING = 1 << 5,
    CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1 << 6,
    CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1 << 7,
};

// The 16-byte header and 4-byte flags leave a 4-byte gap before the first 64-bit time at 24; eight
// 8-byte fields run to 88, bar_start to 96, then bar_number and the two signature halves fill
// 96..104.
typedef struct clap_event_transport {
    clap_event_header_t header;
    uint32_t flags; // clap_transport_flags
    clap_beattime song_pos_beats;
    clap_sectime song_pos_seconds;
    double tempo;     // beats per minute
    double tempo_inc; // tempo increment per sample
    clap_beattime loop_start_beats;
    clap_beattime loop_end_beats;
    clap_sectime loop_start_seconds;
    clap_sectime loop_end_seconds;
    clap_beattime bar_start;
    int32_t bar_number;
    uint16_t tsig_num;
    uint16_t tsig_denom;
} clap_event_transport_t;

// A host-owned list read through its two functions: size gives the count and get(i) returns the
// header of event i for i below that count; ctx belongs to the host.
typedef struct clap_input_events {
    void* ctx;
    uint32_t (*size)(const struct clap_input_events* list);
    const clap_event_header_t* (*get)(const struct clap_input_events* list, uint32_t index);
} clap_input_events_t;

// try_push returns false when the event is not accepted.
typedef struct clap_output_events {
    void* ctx;
    bool (*try_push)(const struct clap_output_events* list, const clap_event_header_t* event);
} clap_output_events_t;

// ---------------------------------------------------------------------------------------------
// Processing

typedef struct clap_audio_buffer {
    // data32 and data64 are arrays of channel_count channel pointers, in single and double
    // precision.
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    // A 64-bit mask, so only channels 0..63 can be flagged; channel 2 is bit value 4.
    uint64_t constant_mask; // bit n set: channel n holds one value for the whole block
} clap_audio_buffer_t;

// Values a process callback returns, carried in the 32-bit clap_process_status below; 0 reports an
// error.
enum {
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};
typedef int32_t clap_process_status;

// One block: each audio buffer holds frames_count samples per channel, audio_inputs and
// audio_outputs point to arrays of audio_inputs_count and audio_outputs_count buffers, and the
// event lists are read and written during the same call.
typedef struct clap_process {
    int64_t steady_time; // sample counter, -1 when unknown
    uint32_t frames_count;
    const clap_event_transport_t* transport; // null for a free-running host
    const clap_audio_buffer_t* audio_inputs;
    clap_audio_buffer_t* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
} clap_process_t;

// ---------------------------------------------------------------------------------------------
// Host, plug-in, factory and entry

typedef struct clap_host {
    // Filled by the host and handed to create_plugin; host_data is the host's own, and each
    // function pointer takes this same record as its first argument.
    clap_version_t clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    const void* (*get_extension)(const struct clap_host* host, const char* extension_id);
    void (*request_restart)(const struct clap_host* host);
    void (*request_process)(const struct clap_host* host);
    void (*request_callback)(const struct clap_host* host); // answered by clap_plugin::on_main_thread
} clap_host_t;

// Static text of one plug-in; id is the string create_plugin is given to pick it.
typedef struct clap_plugin_descriptor {
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features; // null-terminated list
} clap_plugin_descriptor_t;

// The plug-in's side of the interface: the host calls these through the record, passing it back as
// the first argument, and plugin_data is where the plug-in keeps its own instance pointer.
typedef struct clap_plugin {
    const clap_plugin_descriptor_t* desc;
    void* plugin_data;
    bool (*init)(const struct clap_plugin* plugin);
    void (*destroy)(const struct clap_plugin* plugin);
    bool (*activate)(const struct clap_plugin* plugin, double sample_rate, uint32_t min_frames_count,
                     uint32_t max_frames_count);
    void (*deactivate)(const struct clap_plugin* plugin);
    bool (*start_processing)(const struct clap_plugin* plugin);
    void (*stop_processing)(const struct clap_plugin* plugin);
    void (*reset)(const struct clap_plugin* plugin);
    clap_process_status (*process)(const struct clap_plugin* plugin, const clap_process_t* process);
    const void* (*get_extension)(const struct clap_plugin* plugin, const char* id);
    void (*on_main_thread)(const struct clap_plugin* plugin);
} clap_plugin_t;

// The id passed to clap_plugin_entry::get_factory to obtain a clap_plugin_factory_t.
inline constexpr char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

// Descriptor indexes run from 0 to get_plugin_count() - 1, while create_plugin chooses by
// descriptor id.
typedef struct clap_plugin_factory {
    uint32_t (*get_plugin_count)(const struct clap_plugin_factory* factory);
    const clap_plugin_descriptor_t* (*get_plugin_descriptor)(const struct clap_plugin_factory* factory,
                                                             uint32_t index);
    const clap_plugin_t* (*create_plugin)(const struct clap_plugin_factory* factory, const clap_host_t* host,
                                          const char* plugin_id);
} clap_plugin_factory_t;

// The record a module exports under the symbol name "clap_entry".
typedef struct clap_plugin_entry {
    // init receives the module's path and comes before get_factory; deinit comes last.
    clap_version_t clap_version;
    bool (*init)(const char* plugin_path);
    void (*deinit)(void);
    const void* (*get_factory)(const char* factory_id);
} clap_plugin_entry_t;

// The symbol a loader looks up in the shared library to find the module's clap_plugin_entry_t.
inline constexpr char CLAP_ENTRY_SYMBOL[] = "clap_entry";

// Feature strings used in descriptors.
inline constexpr char CLAP_PLUGIN_FEATURE_AUDIO_EFFECT[] = "audio-effect";
inline constexpr char CLAP_PLUGIN_FEATURE_EQUALIZER[] = "equalizer";
inline constexpr char CLAP_PLUGIN_FEATURE_UTILITY[] = "utility";
inline constexpr char CLAP_PLUGIN_FEATURE_STEREO[] = "stereo";

// ---------------------------------------------------------------------------------------------
// Streams (state extension)

typedef struct clap_istream {
    void* ctx;
    // Returns the number of bytes read, 0 at the end of the stream, -1 on error.
    int64_t (*read)(const struct clap_istream* stream, void* buffer, uint64_t size);
} clap_istream_t;

// A caller with more to write than one call takes must loop on the remainder until every byte is
// written or -1 comes back.
typedef struct clap_ostream {
    void* ctx;
    // Returns the number of bytes written (possibly fewer than size), -1 on error.
    int64_t (*write)(const struct clap_ostream* stream, const void* buffer, uint64_t size);
} clap_ostream_t;

// ---------------------------------------------------------------------------------------------
// Extension: audio ports

inline constexpr char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
// Values for clap_audio_port_info::port_type, which names the channel layout.
inline constexpr char CLAP_PORT_MONO[] = "mono";
inline constexpr char CLAP_PORT_STEREO[] = "stereo";

// Bits of clap_audio_port_info::flags, combined with bitwise or.
enum {
    CLAP_AUDIO_PORT_IS_MAIN = 1 << 0,
    CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1 << 1,
    CLAP_AUDIO_PORT_PREFERS_64BITS = 1 << 2,
    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1 << 3,
};

// id 0..4, name 4..260, flags 260, channel_count 264, four bytes of padding so port_type is
// pointer-aligned at 272, in_place_pair 280, then padding up to 288.
typedef struct clap_audio_port_info {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type; // CLAP_PORT_STEREO, CLAP_PORT_MONO or null
    clap_id in_place_pair; // CLAP_INVALID_ID when none
} clap_audio_port_info_t;

// count(is_input) gives the number of ports on one side, and get fills info for an index below
// that count.
typedef struct clap_plugin_audio_ports {
    uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
    bool (*get)(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_audio_port_info_t* info);
} clap_plugin_audio_ports_t;

// Bits passed to clap_host_audio_ports::rescan, each naming what the host should read again;
// RESCAN_LIST is bit 5, value 32.
enum {
    CLAP_AUDIO_PORTS_RESCAN_NAMES = 1 << 0,
    CLAP_AUDIO_PORTS_RESCAN_FLAGS = 1 << 1,
    CLAP_AUDIO_PORTS_RESCAN_CHANNEL_COUNT = 1 << 2,
    CLAP_AUDIO_PORTS_RESCAN_PORT_TYPE = 1 << 3,
    CLAP_AUDIO_PORTS_RESCAN_IN_PLACE_PAIR = 1 << 4,
    CLAP_AUDIO_PORTS_RESCAN_LIST = 1 << 5,
};

typedef struct clap_host_audio_ports {
    bool (*is_rescan_flag_supported)(const clap_host_t* host, uint32_t flag);
    void (*rescan)(const clap_host_t* host, uint32_t flags);
} clap_host_audio_ports_t;

// ---------------------------------------------------------------------------------------------
// Extension: parameters

inline constexpr char CLAP_EXT_PARAMS[] = "clap.params";

// Bits of clap_param_info::flags; the highest, IS_ENUM, is bit 16, value 65536, well within the
// 32-bit clap_param_info_flags.
enum {
    CLAP_PARAM_IS_STEPPED = 1 << 0,
    CLAP_PARAM_IS_PERIODIC = 1 << 1,
    CLAP_PARAM_IS_HIDDEN = 1 << 2,
    CLAP_PARAM_IS_READONLY = 1 << 3,
    CLAP_PARAM_IS_BYPASS = 1 << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1 << 5,
    CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1 << 6,
    CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1 << 7,
    CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1 << 8,
    CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1 << 9,
    CLAP_PARAM_IS_MODULATABLE = 1 << 10,
    CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1 << 11,
    CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1 << 12,
    CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1 << 13,
    CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1 << 14,
    CLAP_PARAM_REQUIRES_PROCESS = 1 << 15,
    CLAP_PARAM_IS_ENUM = 1 << 16,
};
typedef uint32_t clap_param_info_flags;

// id and flags fill 0..8, cookie 8, name 16..272, module 272..1296, and the three doubles 1296,
// 1304 and 1312: 1320 bytes with no padding.
typedef struct clap_param_info {
    clap_id id;
    clap_param_info_flags flags;
    void* cookie;
    char name[CLAP_NAME_SIZE];
    char module[CLAP_PATH_SIZE]; // '/'-separated group path, empty for none
    double min_value;
    double max_value;
    double default_value;
} clap_param_info_t;

// get_info takes an index below count(), while get_value, value_to_text and text_to_value take the
// parameter's id.
typedef struct clap_plugin_params {
    uint32_t (*count)(const clap_plugin_t* plugin);
    bool (*get_info)(const clap_plugin_t* plugin, uint32_t param_index, clap_param_info_t* param_info);
    bool (*get_value)(const clap_plugin_t* plugin, clap_id param_id, double* out_value);
    bool (*value_to_text)(const clap_plugin_t* plugin, clap_id param_id, double value, char* out_buffer,
                          uint32_t out_buffer_capacity);
    bool (*text_to_value)(const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text,
                          double* out_value);
    void (*flush)(const clap_plugin_t* plugin, const clap_input_events_t* in,
                  const clap_output_events_t* out);
} clap_plugin_params_t;

// Bits of the flags given to clap_host_params::rescan.
enum {
    CLAP_PARAM_RESCAN_VALUES = 1 << 0,
    CLAP_PARAM_RESCAN_TEXT = 1 << 1,
    CLAP_PARAM_RESCAN_INFO = 1 << 2,
    CLAP_PARAM_RESCAN_ALL = 1 << 3,
};
typedef uint32_t clap_param_rescan_flags;

// Bits of the flags given to clap_host_params::clear for one param_id.
enum {
    CLAP_PARAM_CLEAR_ALL = 1 << 0,
    CLAP_PARAM_CLEAR_AUTOMATIONS = 1 << 1,
    CLAP_PARAM_CLEAR_MODULATIONS = 1 << 2,
};
typedef uint32_t clap_param_clear_flags;

typedef struct clap_host_params {
    void (*rescan)(const clap_host_t* host, clap_param_rescan_flags flags);
    void (*clear)(const clap_host_t* host, clap_id param_id, clap_param_clear_flags flags);
    void (*request_flush)(const clap_host_t* host); // asks for process() or params.flush()
} clap_host_params_t;

// ---------------------------------------------------------------------------------------------
// Extension: state

inline constexpr char CLAP_EXT_STATE[] = "clap.state";

// save writes the plug-in's state to the stream and load reads it back, each returning false on
// failure.
typedef struct clap_plugin_state {
    bool (*save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);
    bool (*load)(const clap_plugin_t* plugin, const clap_istream_t* stream);
} clap_plugin_state_t;

typedef struct clap_host_state {
    void (*mark_dirty)(const clap_host_t* host);
} clap_host_state_t;

// ---------------------------------------------------------------------------------------------
// Extension: gui

inline constexpr char CLAP_EXT_GUI[] = "clap.gui";
// Values for clap_window::api, compared as strings.
inline constexpr char CLAP_WINDOW_API_WIN32[] = "win32";
inline constexpr char CLAP_WINDOW_API_COCOA[] = "cocoa";
inline constexpr char CLAP_WINDOW_API_X11[] = "x11";
inline constexpr char CLAP_WINDOW_API_WAYLAND[] = "wayland";

typedef void* clap_hwnd;
typedef void* clap_nsview;
typedef void* clap_uiview;
typedef unsigned long clap_xwnd; // an X11 Window id

// api tells which member of the union holds the handle; every member shares offset 8, so the
// record is 16 bytes whichever is set.
typedef struct clap_window {
    const char* api; // one of the CLAP_WINDOW_API_ strings
    union {
        clap_nsview cocoa;
        clap_uiview uikit;
        clap_xwnd x11;
        clap_hwnd win32;
        void* ptr;
    };
} clap_window_t;

// Three bools at 0, 1 and 2, one byte of padding, then the two 32-bit ratio terms at 4 and 8: 12
// bytes.
typedef struct clap_gui_resize_hints {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
} clap_gui_resize_hints_t;

// Fifteen function pointers in this order, 120 bytes; set_parent, the eleventh, sits at 10 * 8 =
// 80 and hide, the last, at 112.
typedef struct clap_plugin_gui {
    bool (*is_api_supported)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api)(const clap_plugin_t* plugin, const char** api, bool* is_floating);
    bool (*create)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    void (*destroy)(const clap_plugin_t* plugin);
    bool (*set_scale)(const clap_plugin_t* plugin, double scale);
    bool (*get_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*can_resize)(const clap_plugin_t* plugin);
    bool (*get_resize_hints)(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
    bool (*adjust_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*set_size)(const clap_plugin_t* plugin, uint32_t width, uint32_t height);
    bool (*set_parent)(const clap_plugin_t* plugin, const clap_window_t* window);
    bool (*set_transient)(const clap_plugin_t* plugin, const clap_window_t* window);
    void (*suggest_title)(const clap_plugin_t* plugin, const char* title);
    bool (*show)(const clap_plugin_t* plugin);
    bool (*hide)(const clap_plugin_t* plugin);
} clap_plugin_gui_t;

// The host's counterpart of clap_plugin_gui_t, five pointers, 40 bytes.
typedef struct clap_host_gui {
    void (*resize_hints_changed)(const clap_host_t* host);
    bool (*request_resize)(const clap_host_t* host, uint32_t width, uint32_t height);
    bool (*request_show)(const clap_host_t* host);
    bool (*request_hide)(const clap_host_t* host);
    void (*closed)(const clap_host_t* host, bool was_destroyed);
} clap_host_gui_t;

// ---------------------------------------------------------------------------------------------
// Extensions: latency and tail

inline constexpr char CLAP_EXT_LATENCY[] = "clap.latency";

// get returns the latency in samples.
typedef struct clap_plugin_latency {
    uint32_t (*get)(const clap_plugin_t* plugin);
} clap_plugin_latency_t;

// changed tells the host to query the latency again.
typedef struct clap_host_latency {
    void (*changed)(const clap_host_t* host);
} clap_host_latency_t;

inline constexpr char CLAP_EXT_TAIL[] = "clap.tail";

typedef struct clap_plugin_tail {
    uint32_t (*get)(const clap_plugin_t* plugin); // 0xFFFFFFFF: infinite tail
} clap_plugin_tail_t;

typedef struct clap_host_tail {
    void (*changed)(const clap_host_t* host);
} clap_host_tail_t;

// ---------------------------------------------------------------------------------------------
// Layout of the records that cross the interface (64-bit Linux)

static_assert(sizeof(void*) == 8, "these layouts are those of a 64-bit target");

// Each check below follows from natural alignment: a field starts at the next multiple of its own
// size, and a record's size rounds up to a multiple of its widest field.
static_assert(sizeof(clap_version_t) == 12);

// The 12-byte version padded to 16, then init, deinit and get_factory at 16, 24 and 32: 40 bytes.
static_assert(sizeof(clap_plugin_entry_t) == 40);
static_assert(offsetof(clap_plugin_entry_t, init) == 16);
static_assert(offsetof(clap_plugin_entry_t, deinit) == 24);
static_assert(offsetof(clap_plugin_entry_t, get_factory) == 32);

static_assert(sizeof(clap_plugin_factory_t) == 24);
static_assert(offsetof(clap_plugin_factory_t, create_plugin) == 16);

// After the version and padding to 16, nine pointers follow at 8-byte steps, id through features:
// version at 64, description 72, features 80, 88 bytes.
static_assert(sizeof(clap_plugin_descriptor_t) == 88);
static_assert(offsetof(clap_plugin_descriptor_t, id) == 16);
static_assert(offsetof(clap_plugin_descriptor_t, version) == 64);
static_assert(offsetof(clap_plugin_descriptor_t, description) == 72);
static_assert(offsetof(clap_plugin_descriptor_t, features) == 80);

// Two data pointers then ten function pointers, twelve 8-byte fields: 96 bytes, with process, the
// tenth, at 72.
static_assert(sizeof(clap_plugin_t) == 96);
static_assert(offsetof(clap_plugin_t, init) == 16);
static_assert(offsetof(clap_plugin_t, activate) == 32);
static_assert(offsetof(clap_plugin_t, reset) == 64);
static_assert(offsetof(clap_plugin_t, process) == 72);
static_assert(offsetof(clap_plugin_t, get_extension) == 80);
static_assert(offsetof(clap_plugin_t, on_main_thread) == 88);

// Version padded to 16, then host_data and four strings up to 56, then four function pointers: 88
// bytes.
static_assert(sizeof(clap_host_t) == 88);
static_assert(offsetof(clap_host_t, host_data) == 16);
static_assert(offsetof(clap_host_t, version) == 48);
static_assert(offsetof(clap_host_t, get_extension) == 56);
static_assert(offsetof(clap_host_t, request_callback) == 80);

static_assert(sizeof(clap_audio_buffer_t) == 32);
static_assert(offsetof(clap_audio_buffer_t, channel_count) == 16);
static_assert(offsetof(clap_audio_buffer_t, latency) == 20);
static_assert(offsetof(clap_audio_buffer_t, constant_mask) == 24);

// frames_count at 8 leaves a 4-byte gap before transport at 16; the two 32-bit counts share the
// slot 40..48.
static_assert(sizeof(clap_process_t) == 64);
static_assert(offsetof(clap_process_t, frames_count) == 8);
static_assert(offsetof(clap_process_t, transport) == 16);
static_assert(offsetof(clap_process_t, audio_inputs) == 24);
static_assert(offsetof(clap_process_t, audio_outputs) == 32);
static_assert(offsetof(clap_process_t, audio_inputs_count) == 40);
static_assert(offsetof(clap_process_t, audio_outputs_count) == 44);
static_assert(offsetof(clap_process_t, in_events) == 48);
static_assert(offsetof(clap_process_t, out_events) == 56);

// space_id and type are 16-bit, so together they fill 8..12.
static_assert(sizeof(clap_event_header_t) == 16);
static_assert(offsetof(clap_event_header_t, space_id) == 8);
static_assert(offsetof(clap_event_header_t, type) == 10);
static_assert(offsetof(clap_event_header_t, flags) == 12);

static_assert(sizeof(clap_event_param_value_t) == 56);
static_assert(offsetof(clap_event_param_value_t, param_id) == 16);
static_assert(offsetof(clap_event_param_value_t, cookie) == 24);
static_assert(offsetof(clap_event_param_value_t, note_id) == 32);
static_assert(offsetof(clap_event_param_value_t, port_index) == 36);
static_assert(offsetof(clap_event_param_value_t, channel) == 38);
static_assert(offsetof(clap_event_param_value_t, key) == 40);
static_assert(offsetof(clap_event_param_value_t, value) == 48);

static_assert(sizeof(clap_event_param_mod_t) == 56);
static_assert(offsetof(clap_event_param_mod_t, amount) == 48);

static_assert(sizeof(clap_event_param_gesture_t) == 20);
static_assert(offsetof(clap_event_param_gesture_t, param_id) == 16);

static_assert(sizeof(clap_event_transport_t) == 104);
static_assert(offsetof(clap_event_transport_t, flags) == 16);
static_assert(offsetof(clap_event_transport_t, song_pos_beats) == 24);
static_assert(offsetof(clap_event_transport_t, song_pos_seconds) == 32);
static_assert(offsetof(clap_event_transport_t, tempo) == 40);
static_assert(offsetof(clap_event_transport_t, tempo_inc) == 48);
static_assert(offsetof(clap_event_transport_t, loop_start_beats) == 56);
static_assert(offsetof(clap_event_transport_t, loop_end_seconds) == 80);
static_assert(offsetof(clap_event_transport_t, bar_start) == 88);
static_assert(offsetof(clap_event_transport_t, bar_number) == 96);
static_assert(offsetof(clap_event_transport_t, tsig_num) == 100);
static_assert(offsetof(clap_event_transport_t, tsig_denom) == 102);

// Each is a ctx pointer plus one or two function pointers, 8 bytes each.
static_assert(sizeof(clap_input_events_t) == 24);
static_assert(sizeof(clap_output_events_t) == 16);
static_assert(sizeof(clap_istream_t) == 16);
static_assert(sizeof(clap_ostream_t) == 16);

static_assert(sizeof(clap_audio_port_info_t) == 288);
static_assert(offsetof(clap_audio_port_info_t, name) == 4);
static_assert(offsetof(clap_audio_port_info_t, flags) == 260);
static_assert(offsetof(clap_audio_port_info_t, channel_count) == 264);
static_assert(offsetof(clap_audio_port_info_t, port_type) == 272);
static_assert(offsetof(clap_audio_port_info_t, in_place_pair) == 280);
static_assert(sizeof(clap_plugin_audio_ports_t) == 16);
static_assert(sizeof(clap_host_audio_ports_t) == 16);

static_assert(sizeof(clap_param_info_t) == 1320);
static_assert(offsetof(clap_param_info_t, flags) == 4);
static_assert(offsetof(clap_param_info_t, cookie) == 8);
static_assert(offsetof(clap_param_info_t, name) == 16);
static_assert(offsetof(clap_param_info_t, module) == 272);
static_assert(offsetof(clap_param_info_t, min_value) == 1296);
static_assert(offsetof(clap_param_info_t, max_value) == 1304);
static_assert(offsetof(clap_param_info_t, default_value) == 1312);
static_assert(sizeof(clap_plugin_params_t) == 48);
static_assert(offsetof(clap_plugin_params_t, flush) == 40);
static_assert(sizeof(clap_host_params_t) == 24);
static_assert(offsetof(clap_host_params_t, request_flush) == 16);

static_assert(sizeof(clap_plugin_state_t) == 16);
static_assert(sizeof(clap_host_state_t) == 8);

static_assert(sizeof(clap_window_t) == 16);
static_assert(offsetof(clap_window_t, x11) == 8);
// An X11 window id is an unsigned long: 8 bytes on Linux, 4 on Windows; the union is pointer-sized.
static_assert(sizeof(clap_xwnd) == sizeof(unsigned long));
static_assert(sizeof(clap_gui_resize_hints_t) == 12);
static_assert(offsetof(clap_gui_resize_hints_t, preserve_aspect_ratio) == 2);
static_assert(offsetof(clap_gui_resize_hints_t, aspect_ratio_width) == 4);
static_assert(offsetof(clap_gui_resize_hints_t, aspect_ratio_height) == 8);
static_assert(sizeof(clap_plugin_gui_t) == 120);
static_assert(offsetof(clap_plugin_gui_t, set_parent) == 80);
static_assert(offsetof(clap_plugin_gui_t, hide) == 112);
static_assert(sizeof(clap_host_gui_t) == 40);
static_assert(offsetof(clap_host_gui_t, request_resize) == 8);

// One function pointer each, 8 bytes.
static_assert(sizeof(clap_plugin_latency_t) == 8);
static_assert(sizeof(clap_host_latency_t) == 8);
static_assert(sizeof(clap_plugin_tail_t) == 8);
static_assert(sizeof(clap_host_tail_t) == 8);
