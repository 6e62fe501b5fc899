#include "design/DesignPreview.h"

#include "design/DesignType.h"
#include "design/NewQimraTape.h"
#include "design/TajimaDST.h"
#include "design/TapeCoding.h"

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

std::vector<TPreviewStroke> PreviewStrokes(const StitchList& stitches, const TPreviewLayout& layout,
                                           PreviewPoint* end) {
    using FileOpenRules::ZoomScale;
    std::vector<TPreviewStroke> strokes;
    // Positions are summed in design units, 64 bits wide, and scaled per point.
    std::int64_t x = layout.start.x;
    std::int64_t y = layout.start.y;
    auto pixel = [&] { return PreviewPoint{ZoomScale(x, layout.zoom), ZoomScale(y, layout.zoom)}; };
    PreviewPoint last = pixel();
    int color = -1;
    bool jumpPending = false;
    for (const StitchList::Node* node = stitches.Head(); node; node = node->next) {
        const StitchRecord& record = *node->data;
        if (record.IsMove()) {
            x += record.X();
            y -= record.Y();
            const PreviewPoint next = pixel();
            if (!jumpPending)
                strokes.push_back({color, last, next});
            jumpPending = false;
            last = next;
        } else if (record.Is(StitchFunction::ColorChange)) {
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
