/*
 * Registers an empty Qt Test class as this executable's entry point.
 */
#include <QtTest>
class TestFileSearch : public QObject {
    Q_OBJECT
};
QTEST_MAIN(TestFileSearch)
#include "test_filesearch.moc"
