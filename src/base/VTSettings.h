#pragma once
// The user's settings store with registered defaults.
//
// Values live in an INI file ($XDG_CONFIG_HOME/vantle/vantle.conf) through QSettings. Registered
// defaults live in memory only: value() answers the stored value when there is one, else the
// registered default, else an invalid QVariant. Every operation may be called from any thread.
// Each write of a value that differs from the previous effective value emits valueChanged on the
// writing thread; connect with a context object (Qt::AutoConnection) to have observers run on the
// context's thread (the main thread for the shell's observers).

#include "base/VTExport.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <mutex>

class QSettings;

class VANTLE_EXPORT VTSettings : public QObject {
    Q_OBJECT
public:
    // The process-wide store, created on first use over the user's settings file.
    static VTSettings& shared();

    // A store over a given INI file (tests).
    explicit VTSettings(const QString& iniFilePath, QObject* parent = nullptr);
    ~VTSettings() override;

    QVariant value(const QString& key) const;
    bool hasStoredValue(const QString& key) const;

    // Readers of the usual types; a missing or unconvertible value reads as 0 / 0.0 / false / "".
    qint64 integerForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    bool boolForKey(const QString& key) const;
    // A switch is on when its value equals 1: the integer 1, the text "1" (or "1.0"), or true.
    // A fraction ("0.6", "1.4"), another number or any other text is off.
    bool switchForKey(const QString& key) const;
    QString stringForKey(const QString& key) const;

    // Stores a value; an invalid QVariant removes the stored value (the key then reads its default).
    void setValue(const QString& key, const QVariant& value);
    void removeValue(const QString& key);

    // Defaults: replaced key by key, never written to the file.
    void registerDefaults(const QVariantMap& defaults);
    QVariantMap registeredDefaults() const;

    // The defaults controller's initial values: what a reset restores.
    void setInitialValues(const QVariantMap& values);
    QVariantMap initialValues() const;
    void revertToInitialValues();

    // Writes pending changes to the file now (QSettings also does so by itself).
    void sync();

    QString filePath() const;

    // Points the store at another file and forgets registered defaults and initial values
    // (tests give each case a fresh home).
    void reopen(const QString& iniFilePath);

Q_SIGNALS:
    void valueChanged(const QString& key, const QVariant& newValue);

private:
    mutable std::recursive_mutex mutex_;
    std::unique_ptr<QSettings> store_;
    QVariantMap defaults_;
    QVariantMap initial_;
};
