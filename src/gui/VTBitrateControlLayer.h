#pragma once
// The bit-rate bar of the cover view: three items, "64kbps", "128kbps" and "192kbps", each 70
// wide, at 17, 89 and 161 along the bar.
//
// The bar hides beyond the cover's top edge and slides 20 of its 40 points in while the mouse is
// over the cover view (VTCoverControlView moves it). The selected item has the blue `focus`
// background and stands out 10 further; the others have the translucent `black` one. The item
// of `musicQuality` is selected from the start and follows its changes; with a value that names
// no item, none is selected and all three stand out.
//
// hitPostion decides whether a click of the cover view was the bar's. A click on an item asks for
// that bit rate: without a paid account (`isPro` not true) it shows the upgrade alert, whose YES
// opens "/upgrade" on the service's web host; with one it stores a different rate in
// `musicQuality` (the shell then restarts the playlist). The selection follows every change of
// `musicQuality`, wherever it is made, even while the bar is hidden. Main thread.

#include <QColor>
#include <QPointF>
#include <QWidget>

class VTBitrateControlLayer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 250;
    static constexpr int kHeight = 40;
    static constexpr int kItemWidth = 70;
    static constexpr int kItemOffsets[3] = {17, 89, 161};
    static constexpr int kRates[3] = {64, 128, 192};
    // How far an item stands out from the bar's edge: selected (or nothing selected yet) and not.
    static constexpr int kRaisedOffset = 10;

    explicit VTBitrateControlLayer(QWidget* parent = nullptr);

    // `point` in the cover view's coordinates; true when the click was the bar's.
    bool hitPostion(const QPointF& point);
    // The bit rate a point of the cover view stands for (64, 128, 192), or 0 when it is not the bar's.
    static int rateAtPoint(const QPointF& point);

    // Selects item 0, 1 or 2; any other index selects none.
    void selectLayer(int item);
    // -1 while none is selected.
    int selectedLayer() const { return selected_; }
    // How far the item stands out from the bar's edge (kRaisedOffset or 0).
    int itemOffset(int item) const;

    // Asks for a rate as a click on its item does.
    void chooseRate(int rate);

    const QColor black;
    const QColor focus;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int selected_ = -1;
};
