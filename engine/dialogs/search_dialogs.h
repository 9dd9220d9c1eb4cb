// The text search, link search and analyze dialogs.
#pragma once

#include <cstdint>

#include "platform/dialogs/dialogs.h"
#include "platform/window/window.h"

namespace krt {

inline constexpr int kTextSearchKeyGroup = 10, kLinkSearchKeyGroup = 9;

// "TextSearchDlgBox": 801 the text, 802 case, 803 fit, 804 wildcards, 805 references, 401 Search,
// 807 Search Again, 808 Search Previous, 809 OK, 402 the zoom list, 22222 the result.
platform::LRESULT TextSearchDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                                   platform::LPARAM lParam);
inline constexpr int kSearchTextEdit = 801, kSearchCase = 802, kSearchFit = 803, kSearchWildcards = 804,
                     kSearchReferences = 805, kSearchButton = 401, kSearchAgainButton = 807,
                     kSearchPreviousButton = 808, kSearchOk = 809, kSearchZoomList = 402, kSearchResult = 22222;
// The typed text is at most this long; the pattern it becomes holds the two stars around it too.
inline constexpr int kSearchTextChars = 39;

// "LinkSearchDlgBox": 101 the link types, 102 LINKTYPE, 103 MSLINK, 104 ENTITY, 111 hex, 109
// references, 105 Search, 106 SearchAgain, 107 SearchPrevious, 108 the zoom list, 22222 the
// result, 2 Cancel.
platform::LRESULT LinkSearchDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                                   platform::LPARAM lParam);
inline constexpr int kLinkTypeList = 101, kLinkTypeEdit = 102, kMslinkEdit = 103, kEntityEdit = 104,
                     kLinkHexBox = 111, kLinkReferences = 109, kLinkSearchButton = 105,
                     kLinkSearchAgainButton = 106, kLinkSearchPreviousButton = 107, kLinkZoomList = 108;
inline constexpr int kLinkEditChars = 23;

// The zoom lists' factors by row: "2", "4", "8", "16", "Minimum".
inline constexpr double kSearchZoomFactors[5] = {1.0, 0.5, 0.25, 0.125, 2.0};

// "AnalyzeDlgBox": the fields StepAnalyzeComponent fills; 301 Previous, 302 Next, 1 OK.
platform::LRESULT AnalyzeDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                                platform::LPARAM lParam);
inline constexpr int kAnalyzePrevious = 301, kAnalyzeNext = 302;

}  // namespace krt
