#pragma once
// Points HOME and XDG_* at a fresh temporary folder, so a test touches none of the user's files.
//
// Construct one per test case (or call reset() in init()): it sets HOME, XDG_CONFIG_HOME,
// XDG_DATA_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR (mode 0700) below a new temporary folder, and
// reopens the shared settings store on that home's settings file.

#include <QString>
#include <QTemporaryDir>

#include <memory>

class VTTestHome {
public:
    VTTestHome();
    ~VTTestHome();

    void reset();

    QString path() const;       // the home folder
    QString dataFolder() const; // $XDG_DATA_HOME/vantle (not created)
    QString configFile() const; // the settings file

private:
    std::unique_ptr<QTemporaryDir> dir_;
};
