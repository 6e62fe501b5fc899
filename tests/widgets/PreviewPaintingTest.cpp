// The small previews of designs painted into an image: the lines a design
// gives look exactly like every stitch drawn one by one, however often the
// design goes over the same line and whatever colours cover each other.
#include "widgets/PreviewPainting.h"
#include "design/DesignPreview.h"
#include "design/ThreadPalette.h"
#include "tests/design/DesignTestHelpers.h"
#include "widgets/ThreadColorQt.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

using namespace designtest;

namespace {

// Every move drawn with its own line call in the colour of the last change
// before it, a move after a jump marker left out.
QImage EveryStitchDrawn(const StitchList& stitches, int box) {
    const preview::TPreviewLayout layout = preview::LayOutPreview(stitches, box, box);
    QImage image(box, box, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 1));
    std::int64_t x = layout.start.x;
    std::int64_t y = layout.start.y;
    auto pixel = [&] {
        return QPoint(static_cast<int>(FileOpenRules::ZoomScale(x, layout.zoom)),
                      static_cast<int>(FileOpenRules::ZoomScale(y, layout.zoom)));
    };
    bool jump = false;
    for (const StitchList::Node* node = stitches.Head(); node; node = node->next) {
        const StitchRecord& r = *node->data;
        if (r.IsMove()) {
            const QPoint from = pixel();
            x += r.X();
            y -= r.Y();
            if (!jump)
                painter.drawLine(from, pixel());
            jump = false;
        } else if (r.Is(StitchFunction::ColorChange)) {
            painter.setPen(QPen(ThreadColorToQColor(ThreadPaletteColor(r.Argument())), 1));
        } else if (r.Is(StitchFunction::JumpMarker)) {
            jump = true;
        } else if (r.Is(StitchFunction::End)) {
            break;
        }
    }
    return image;
}

// A design of `stitches` stitches that wanders with steps from a short list
// within `reach` units of its start, so most lines are sewn many times; it
// changes between three colours (coming back to each) every `perColour`
// stitches and jumps now and then.
void WanderingDesign(StitchList& list, int stitches, int perColour, int reach) {
    constexpr int kSteps[][2] = {{30, 7}, {-25, 12}, {4, -31}, {-9, 0}, {18, -18}, {0, 22}, {-18, 8}};
    constexpr int kColours[] = {3, 17, 9};
    std::uint32_t seed = 12345;
    std::int64_t x = 0;
    std::int64_t y = 0;
    for (int n = 0; n < stitches; ++n) {
        if (n % perColour == 0)
            list.Emplace(Cc(kColours[(n / perColour) % 3]));
        seed = seed * 1103515245u + 12345u;
        const auto& step = kSteps[(seed >> 16) % 7];
        // Back towards the middle once the walk strays, so it stays in a small area.
        const int sx = x + step[0] > reach || x + step[0] < -reach ? -step[0] : step[0];
        const int sy = y + step[1] > reach || y + step[1] < -reach ? -step[1] : step[1];
        if ((seed >> 8) % 97 == 0)
            list.Emplace(Jump());
        list.Emplace(Mv(sx, sy));
        x += sx;
        y += sy;
    }
    list.Emplace(End());
}

} // namespace

TEST(PreviewPainting, LooksLikeEveryStitchDrawnOneByOne) {
    struct Case {
        int stitches;
        int perColour;
        int box;
        int reach;
        std::size_t mostStrokes; // at most this many lines are painted
    };
    const Case cases[] = {
        // A large design in the machine window's 64 x 64: each stitch at most a pixel long.
        {400000, 200000, 64, 1500, 60000},
        // The information window's larger box at about a pixel per unit.
        {200000, 20000, 300, 140, 200000},
        // A colour change every few stitches.
        {20000, 3, 64, 150, 20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stitches << " stitches, " << c.perColour << " per colour, box "
                                        << c.box << ", reach " << c.reach);
        StitchList list;
        WanderingDesign(list, c.stitches, c.perColour, c.reach);
        const preview::TPreviewLayout layout = preview::LayOutPreview(list, c.box, c.box);
        const auto strokes = preview::PreviewStrokes(list, layout);
        const QImage painted = PreviewImage(c.box, c.box, strokes);
        const QImage reference = EveryStitchDrawn(list, c.box);
        int differing = 0;
        for (int py = 0; py < c.box; ++py)
            for (int px = 0; px < c.box; ++px)
                differing += painted.pixel(px, py) != reference.pixel(px, py);
        EXPECT_EQ(differing, 0);
        QImage white(c.box, c.box, QImage::Format_RGB32);
        white.fill(Qt::white);
        EXPECT_NE(reference, white); // something was drawn
        EXPECT_LE(strokes.size(), c.mostStrokes);
    }
}
