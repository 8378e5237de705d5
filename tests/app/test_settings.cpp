/*
 * Checks the shared settings object: a stored value takes precedence over a registered default,
 * and setting a value emits one signal with the key and the new value.
 */
#include "app/VTSettings.h"

#include "VTTestHome.h"

#include <QSignalSpy>
#include <QTest>

class TestSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { home.reset(); }

    void storedValueWinsOverDefault() {
        VTSettings& s = VTSettings::shared();
        s.setValue(QStringLiteral("musicQuality"), 128);
        // The default is registered after the value is stored, so reading 128 shows that
        // registering does not overwrite; with the stored value removed, 64 comes through.
        s.registerDefaults({{QStringLiteral("musicQuality"), 64}});
        QCOMPARE(s.integerForKey(QStringLiteral("musicQuality")), 128);
        s.removeValue(QStringLiteral("musicQuality"));
        QCOMPARE(s.integerForKey(QStringLiteral("musicQuality")), 64);
    }

    void changeSignalCarriesNewValue() {
        VTSettings& s = VTSettings::shared();
        QSignalSpy spy(&s, &VTSettings::valueChanged);
        s.setValue(QStringLiteral("volume"), 0.5);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("volume"));
        QCOMPARE(spy.at(0).at(1).toDouble(), 0.5);
    }

private:
    VTTestHome home;
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
