#pragma once
// The spinning indicator shown while the first songs load. It animates only while visible, so a
// hidden indicator runs no timer.

#include <QWidget>

class QVariantAnimation;

class VTLoadingIndicator : public QWidget {
    Q_OBJECT
public:
    explicit VTLoadingIndicator(QWidget* parent = nullptr);

    bool isSpinning() const;
    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation* spin_;
    qreal angle_ = 0;
};
