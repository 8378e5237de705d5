/*
 * Serves settings from an INI file, with registered defaults in memory behind it. The typed
 * readers go through value(), which prefers the stored value over the default, and then convert
 * what they get. setValue and removeValue change the store under mutex_ and emit valueChanged
 * after releasing it, when the effective value differs from before. registerDefaults,
 * setInitialValues and reopen change what later calls see without emitting the signal.
 */
#include "base/VTSettings.h"

#include <QDir>
#include <QSettings>

namespace {
QString userSettingsFile() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME counts as unset, so the file's place does not depend on the
    // working directory.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/vantle/vantle.conf");
}

// Values read back from the INI file are texts ("1", "0.5"); a write of the same number is no
// change.
bool sameValue(const QVariant& a, const QVariant& b) {
    if (a.isValid() != b.isValid())
        return false;
    if (!a.isValid() || a == b)
        return true;
    // Two unequal values of one type are a real change: the texts "1" and "1.0" differ. Values of
    // different types go on to the text comparison, where a stored "1" matches the integer 1.
    if (a.typeId() == b.typeId())
        return false;
    // Lists are kept out because a one-element string list converts to that element's text, so the
    // list holding "a" would pass for the plain text "a".
    const bool textual = a.canConvert<QString>() && b.canConvert<QString>() &&
                         a.typeId() != QMetaType::QVariantList && b.typeId() != QMetaType::QVariantList &&
                         a.typeId() != QMetaType::QStringList && b.typeId() != QMetaType::QStringList;
    return textual && a.toString() == b.toString();
}
} // namespace

// The destructor's sync does not run for this instance, so code that needs the last changes on
// disk before exit must call sync().
VTSettings& VTSettings::shared() {
    // Never destroyed: observers and background threads may still read it while the process ends.
    static VTSettings* instance = new VTSettings(userSettingsFile());
    return *instance;
}

VTSettings::VTSettings(const QString& iniFilePath, QObject* parent)
    : QObject(parent), store_(std::make_unique<QSettings>(iniFilePath, QSettings::IniFormat)) {
    // An atomic sync replaces the file as a whole, so an interrupted write cannot leave half a
    // file.
    store_->setAtomicSyncRequired(true);
}

VTSettings::~VTSettings() {
    std::lock_guard lock(mutex_);
    store_->sync();
}

QVariant VTSettings::value(const QString& key) const {
    std::lock_guard lock(mutex_);
    if (store_->contains(key))
        return store_->value(key);
    return defaults_.value(key);
}

bool VTSettings::hasStoredValue(const QString& key) const {
    std::lock_guard lock(mutex_);
    return store_->contains(key);
}

qint64 VTSettings::integerForKey(const QString& key) const {
    const QVariant v = value(key);
    bool ok = false;
    qint64 n = v.toLongLong(&ok);
    if (ok)
        return n;
    // Text such as "2.7" fails as an integer, so it is read as a double and cut to 2.
    const double d = v.toDouble(&ok);
    return ok ? static_cast<qint64>(d) : 0;
}

double VTSettings::doubleForKey(const QString& key) const {
    bool ok = false;
    const double d = value(key).toDouble(&ok);
    return ok ? d : 0.0;
}

// Looser than switchForKey for whole numbers and stricter for fractions: the text "2" is true
// here, while "1.0" does not parse as an integer and reads false.
bool VTSettings::boolForKey(const QString& key) const {
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        return s == QLatin1String("true") || s == QLatin1String("yes") || s.toLongLong() != 0;
    }
    return v.toBool();
}

bool VTSettings::switchForKey(const QString& key) const {
    const QVariant v = value(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return v.toLongLong() == 1;
    case QMetaType::Double:
    case QMetaType::Float:
        return v.toDouble() == 1.0;
    case QMetaType::QString: {
        // QSettings hands INI values back as text; "true" is how it writes a boolean.
        const QString s = v.toString().trimmed();
        if (s == QLatin1String("true"))
            return true;
        bool ok = false;
        const double d = s.toDouble(&ok);
        return ok && d == 1.0;
    }
    default:
        return false;
    }
}

QString VTSettings::stringForKey(const QString& key) const {
    return value(key).toString();
}

void VTSettings::setValue(const QString& key, const QVariant& newValue) {
    if (!newValue.isValid()) {
        removeValue(key);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        const bool stored = store_->contains(key);
        const QVariant previous = stored ? store_->value(key) : defaults_.value(key);
        // Storing the value the file already holds would rewrite (and flush) the whole file, and
        // readers on other threads wait while that happens.
        if (stored && sameValue(previous, newValue))
            return;
        store_->setValue(key, newValue);
        // Storing a value equal to the default writes it to the file but changes nothing for
        // readers, so no signal follows. From then on the key no longer follows its registered
        // default.
        if (sameValue(previous, newValue))
            return;
    }
    // The lock is released by now, so an observer may wait for another thread that reads settings
    // without a deadlock.
    Q_EMIT valueChanged(key, newValue);
}

void VTSettings::removeValue(const QString& key) {
    QVariant effective;
    {
        std::lock_guard lock(mutex_);
        if (!store_->contains(key))
            return;
        const QVariant previous = store_->value(key);
        store_->remove(key);
        // Readers now get the default, so the signal carries that; it is an invalid QVariant when
        // the key has none.
        effective = defaults_.value(key);
        if (sameValue(previous, effective))
            return;
    }
    Q_EMIT valueChanged(key, effective);
}

void VTSettings::registerDefaults(const QVariantMap& defaults) {
    std::lock_guard lock(mutex_);
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        defaults_.insert(it.key(), it.value());
}

QVariantMap VTSettings::registeredDefaults() const {
    std::lock_guard lock(mutex_);
    return defaults_;
}

void VTSettings::setInitialValues(const QVariantMap& values) {
    std::lock_guard lock(mutex_);
    initial_ = values;
}

QVariantMap VTSettings::initialValues() const {
    std::lock_guard lock(mutex_);
    return initial_;
}

// Works on a copy and takes the lock anew for each key, so other threads may see some keys
// reverted and others not yet. Keys without an initial value keep what is stored.
void VTSettings::revertToInitialValues() {
    const QVariantMap values = initialValues();
    for (auto it = values.begin(); it != values.end(); ++it)
        setValue(it.key(), it.value());
}

void VTSettings::sync() {
    std::lock_guard lock(mutex_);
    store_->sync();
}

QString VTSettings::filePath() const {
    std::lock_guard lock(mutex_);
    return store_->fileName();
}

void VTSettings::reopen(const QString& iniFilePath) {
    std::lock_guard lock(mutex_);
    // Pending changes go to the old file before the store is replaced.
    store_->sync();
    store_ = std::make_unique<QSettings>(iniFilePath, QSettings::IniFormat);
    store_->setAtomicSyncRequired(true);
    defaults_.clear();
    initial_.clear();
}
