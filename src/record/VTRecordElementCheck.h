#pragma once
// The checks of a play record file element ahead of its merge: which of the ten attributes an
// element carries and whether each has the type the file format gives it. Pure functions: the
// importer checks the whole file before anything of it reaches the store.

#include "base/VTExport.h"
#include "record/VTSong.h"

#include <QStringView>
#include <QVariant>
#include <QVariantMap>

#include <array>

class VANTLE_EXPORT VTRecordElementCheck {
public:
    VTRecordElementCheck() = delete;

    // An element, checked: what the store's merge decides from.
    struct Element {
        VTSong song;           // the sid alone, or the whole entry when complete
        bool hasSid = false;   // the element has a "sid" string; without one it is refused
        bool complete = false; // all ten attributes came with their file types
    };
    // The ten attributes of an element, by attributeIndex; absent ones invalid.
    using Values = std::array<QVariant, 10>;

    // The place in Values of an element's key; -1 for any other key.
    static int attributeIndex(QStringView key);
    // Checks an element's values, taking their texts over: complete when all ten are present with
    // their file types (texts as strings, "date" a valid date, "rating_avg" a number).
    static Element check(Values&& values);
    static Element check(const QVariantMap& dict);
};

Q_DECLARE_TYPEINFO(VTRecordElementCheck::Element, Q_RELOCATABLE_TYPE);
