#include "workspace/main/Placement.h"

#include "platform/ByteText.h"

#include <string>
#include <vector>

namespace workspace {

namespace {

std::vector<std::string_view> NonEmptyFields(std::string_view text)
{
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string_view::npos)
            comma = text.size();
        if (comma > start)
            fields.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return fields;
}

int FieldOr(const std::vector<std::string_view>& fields, size_t index, int fallback)
{
    return index < fields.size() ? platform::IntegerOr(fields[index], fallback) : fallback;
}

} // namespace

TPlacement ClampPlacement(std::string_view windowPos, int screenWidth, int screenHeight)
{
    if (windowPos.empty())
        windowPos = kDefaultWindowPos;
    const auto fields = NonEmptyFields(windowPos);
    TPlacement p;
    p.left = FieldOr(fields, 0, -1);
    p.top = FieldOr(fields, 1, -1);
    p.width = FieldOr(fields, 2, 565);
    p.height = FieldOr(fields, 3, 350);
    if (screenHeight < p.height)
        p.height = screenHeight;
    if (screenWidth < p.width)
        p.width = screenWidth;
    if (p.left + p.width > screenWidth)
        p.left = screenWidth - p.width;
    // 28 pixels stand for the taskbar.
    if (p.top + p.height > screenHeight - 28)
        p.top = screenHeight - p.height - 28;
    if (p.left < -1)
        p.left = -1;
    if (p.top < -1)
        p.top = -1;
    return p;
}

int WindowStateValue(int stored) { return (stored == 1 || stored == 2) ? stored : 0; }

} // namespace workspace
