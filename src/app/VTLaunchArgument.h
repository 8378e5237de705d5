#pragma once
// What a command-line argument (or one a later start handed over) asks for: a link of the
// program's scheme, or a document to open.
//
// A text with a URL scheme other than "file:" is a link (a wrong scheme is refused as a link
// would be); a "file:" URL or anything else is a document path. Documents are handed to the
// running instance as absolute paths, since it runs in another folder.

#include "base/VTExport.h"

#include <QString>

class VANTLE_EXPORT VTLaunchArgument {
public:
    VTLaunchArgument() = delete;

    enum class Kind { None, Link, Document };
    static Kind kindOf(const QString& argument);

    // The local path of a document argument (a "file:" URL decoded, a relative path made absolute
    // against workingDirectory); empty for other arguments.
    static QString documentPath(const QString& argument, const QString& workingDirectory);

    // The argument as a later start hands it over: a document as its absolute path, a link as it is.
    static QString forwardable(const QString& argument, const QString& workingDirectory);
};
