#include "design/DesignPreview.h"

#include "design/DesignType.h"
#include "design/NewQimraTape.h"
#include "design/TajimaDST.h"
#include "design/TapeCoding.h"

#include <limits>
#include <unordered_set>

namespace preview {

using FileOpenRules::PreviewPoint;

bool ReadDesignInPlace(const std::filesystem::path& path, const DesignReadSettings& settings,
                       StitchList& stitches, DesignInfoHeader& header) {
    stitches.Clear();
    InitInfoHeader(header, path);
    header.TypeTag = {};
    DesignReadSettings inPlace = settings;
    inPlace.ReadInfoFile = true;
    inPlace.InfoFileBeside = true;
    switch (DesignTypeOfExtension(path)) {
    case kDesignTap: {
        TNewQimraTape reader(stitches, inPlace);
        return reader.ReadTape(DetectTapeCodingOfFile(path), path, header);
    }
    case kDesignDst:
    case kDesignDsb:
    case kDesignDsz: {
        const int type = DesignTypeOfExtension(path);
        const DstFamily family = type == kDesignDst   ? DstFamily::Dst
                                 : type == kDesignDsb ? DstFamily::Dsb
                                                      : DstFamily::Dsz;
        TTajimaDST reader(stitches, inPlace);
        return reader.Read(family, path, header);
    }
    default:
        return false;
    }
}

TPreviewLayout LayOutPreview(const StitchList& stitches, int boxWidth, int boxHeight) {
    TPreviewLayout layout;
    layout.stats = FileOpenRules::MeasurePreview(stitches);
    layout.zoom = FileOpenRules::FitPreviewZoom(layout.stats.width, layout.stats.height, boxWidth, boxHeight);
    layout.start = FileOpenRules::PreviewStartPoint(layout.stats, layout.zoom, boxWidth, boxHeight);
    return layout;
}

namespace {

// The strokes of one colour drawn so far, by their two ends. A line drawn
// again in the same opaque colour changes no pixel, so a repeat is left out;
// a change to another colour starts afresh, as a line of the new colour may
// cover one that the old colour then has to cover again.
class TDrawnStrokes {
public:
    // True when the stroke from -> to was not drawn in this colour yet
    // (always for ends beyond the 16 bits a coordinate has in the key).
    bool Take(const PreviewPoint& from, const PreviewPoint& to) {
        if (!Fits(from) || !Fits(to))
            return true;
        const std::uint64_t key =
            Packed(from.x) | Packed(from.y) << 16 | Packed(to.x) << 32 | Packed(to.y) << 48;
        return drawn_.insert(key).second;
    }
    // A fresh set rather than clear(), which would sweep every bucket of a
    // large colour at each change of a design that changes colour often.
    void NewColor() {
        if (!drawn_.empty())
            drawn_ = std::unordered_set<std::uint64_t>();
    }

private:
    static bool Fits(const PreviewPoint& point) {
        constexpr std::int64_t kMin = std::numeric_limits<std::int16_t>::min();
        constexpr std::int64_t kMax = std::numeric_limits<std::int16_t>::max();
        return point.x >= kMin && point.x <= kMax && point.y >= kMin && point.y <= kMax;
    }
    static std::uint64_t Packed(std::int64_t value) { return static_cast<std::uint16_t>(value); }

    std::unordered_set<std::uint64_t> drawn_;
};

} // namespace

std::vector<TPreviewStroke> PreviewStrokes(const StitchList& stitches, const TPreviewLayout& layout,
                                           PreviewPoint* end, const std::atomic<bool>* cancel) {
    constexpr std::uint32_t kCancelCheck = 4096;
    using FileOpenRules::ZoomScale;
    std::vector<TPreviewStroke> strokes;
    TDrawnStrokes drawn;
    // Positions are summed in design units, 64 bits wide, and scaled per point.
    std::int64_t x = layout.start.x;
    std::int64_t y = layout.start.y;
    auto pixel = [&] { return PreviewPoint{ZoomScale(x, layout.zoom), ZoomScale(y, layout.zoom)}; };
    PreviewPoint last = pixel();
    int color = -1;
    bool jumpPending = false;
    std::uint32_t walked = 0;
    for (const StitchList::Node* node = stitches.Head(); node; node = node->next) {
        if (cancel && ++walked % kCancelCheck == 0 && cancel->load(std::memory_order_relaxed))
            break;
        const StitchRecord& record = *node->data;
        if (record.IsMove()) {
            x += record.X();
            y -= record.Y();
            const PreviewPoint next = pixel();
            if (!jumpPending && drawn.Take(last, next))
                strokes.push_back({color, last, next});
            jumpPending = false;
            last = next;
        } else if (record.Is(StitchFunction::ColorChange)) {
            if (record.Argument() != color)
                drawn.NewColor();
            color = record.Argument();
        } else if (record.Is(StitchFunction::JumpMarker)) {
            jumpPending = true;
        } else if (record.Is(StitchFunction::End)) {
            break;
        }
    }
    if (end)
        *end = last;
    return strokes;
}

} // namespace preview
