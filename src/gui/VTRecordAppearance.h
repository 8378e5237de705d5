#pragma once
// The light or dark appearance of the record windows (record browser, album windows, play
// history), following the desktop's preference the way the preference window does: a dark
// preference while the platform's palette is light gives them a dark palette; otherwise the
// platform's palette applies. Main thread.

class QWidget;

class VTRecordAppearance {
public:
    VTRecordAppearance() = delete;

    // Sets the preference and applies it to every record window open.
    static void setDark(bool dark);
    static bool isDark();
    // Gives a record window the palette of the preference in force (at its construction).
    static void apply(QWidget* window);
};
