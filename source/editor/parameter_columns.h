// The eight parameter columns across the plot area: each shows its sound parameter as a line at the
// height of its value, with its caption and the printed value; while Link Params is in use they glow
// and show the link group's shared values. kSpecLines is also the input's map from column to
// parameter and control id.
#pragma once

#include <cstdint>

#include "editor/editor_geometry.h"
#include "editor/editor_types.h"

struct NVGcontext;
class TavixUI;
class EditorPlugin;

// One column's constant description.
struct SpecLine {
    std::int32_t paramIndex;      // the parameter it shows and edits
    ControlId controlId;          // its id for hover and drag (0..7)
    const char* label;            // caption
    const char* unit;             // appended to the printed value
    float displayMin, displayMax; // nominal range (the line's height comes from the parameter itself)
    std::int32_t decimals;        // 0: no decimals; above 0: one
    std::uint8_t r, g, b;         // column colour
    bool bipolar;                 // centre line, negative values drawn red
};

// The columns in sound-parameter order: column k also corresponds to entry k of a link record.
inline constexpr SpecLine kSpecLines[kNumColumns] = {
    {0, 0, "Intensity", "%", 0.0f, 300.0f, 0, 255, 140, 0, false},
    {1, 1, "Separation", "%", 0.0f, 100.0f, 0, 255, 85, 85, false},
    {2, 2, "Alignment", "%", 0.0f, 100.0f, 0, 102, 255, 102, false},
    {3, 3, "Cohesion", "%", 0.0f, 100.0f, 0, 0, 204, 221, false},
    {4, 4, "Pan Spread", "%", 0.0f, 100.0f, 0, 204, 102, 255, false},
    {5, 5, "Reactivity", "%", 0.0f, 100.0f, 0, 255, 221, 51, false},
    {10, 6, "Crest", "%", -100.0f, 100.0f, 0, 255, 102, 153, true},
    {11, 7, "C.Spread", "%", 0.0f, 100.0f, 0, 136, 136, 153, false},
};

// The Crest column works only on signals with at least this crest factor; below it the column is drawn
// as inactive (the Crest help text quotes the same figure).
inline constexpr ControlId kCrestColumnId = 6;
inline constexpr float kCrestActiveMinDb = 8.0f;

// One column as drawn this frame.
struct ColumnView {
    float value = 0.0f;      // the value shown (the own parameter's, or the group's x 100 held to its range)
    float normalized = 0.0f; // its position, 0 bottom .. 1 top
    bool hot = false;        // hovered or dragged
    bool crestInactive = false;
    bool absent = false; // the value is not a number that can be shown: no mark, no text

    bool operator==(const ColumnView&) const = default;
};

struct ColumnsView {
    bool hasPlugin = false;
    bool linkGlow = false;         // own Link Params on, or a peer links
    bool showsGroupValues = false; // the columns show the group's record (all of it finite)
    ColumnView columns[kNumColumns];

    bool operator==(const ColumnsView&) const = default;
};

// Pure mappings.
// The value line's height: y + (1 - n) h.
float columnLineY(float y, float h, float normalized);

enum class ColumnState { Normal, Hot, Inactive, InactiveHot };
ColumnState columnState(const ColumnView& column);

struct ColumnStyle {
    bool dashed;
    float markWidth;
    NVGcolor markColor;
    NVGcolor captionColor;
    NVGcolor valueColor;
};
// The look of column `line` in `state` showing `value` (a bipolar column's mark is red below 0).
ColumnStyle columnStyle(const SpecLine& line, ColumnState state, float value);

// The printed value: "%.0f<unit>" without decimals, else "%.1f<unit>"; empty when not printable.
void formatColumnValue(const SpecLine& line, float value, char (&out)[32]);

// Where the printed value goes: above the line (aligned to its bottom) when the line lies in the lowest
// 20 units of the column, else below it (aligned to its top), never higher than y + 18.
struct ColumnTextPlace {
    float y;
    int align;
};
ColumnTextPlace columnValuePlace(float lineY, float y, float h);

// The dashes of an inactive column's mark from S to U: [start, end) pairs, 6 on and 6 off. Answers how
// many were written (at most maxDashes).
int columnDashes(float s, float u, float (*dashes)[2], int maxDashes);

// Reads the parameters, Link Params, the engine's crest factor, hover, drag and the peers' Link
// Params, and (while the own Link Params is on) the link group's record under its sequence counter.
void buildColumnsView(const TavixUI& ui, EditorPlugin* plugin, ColumnsView& view);
void drawSpecLines(NVGcontext* vg, int font, const ColumnsView& view, CanvasRect plot);
