#include <QtTest>

#include "frmtempoprobe.h"

using namespace mainwindow;

class TestFrmTempoProbe : public QObject {
    Q_OBJECT
private slots:
    void showsAndRenders();
};

void TestFrmTempoProbe::showsAndRenders() {
    frmTempoProbe window;
    window.Form_Load();
    QVERIFY(window.isVisible());
    const QString dir = qEnvironmentVariable("TARNWELL_RENDER_DIR");
    QDir().mkpath(dir);
    QVERIFY(window.grab().save(dir + "/mainwindow.png"));
}

QTEST_MAIN(TestFrmTempoProbe)
#include "tst_frmtempoprobe.moc"
