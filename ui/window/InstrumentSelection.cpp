/*
 * Decides by comparing pointers alone, in a fixed order: an empty or plain channel first, then a
 * requested member, then the last member, then the stack itself.
 */
#include "ui/window/InstrumentSelection.h"

tInstrumentChoice ChooseInstrument(const void* onChannel, const std::vector<const void*>& members,
                                   bool isStack, const void* requested, bool lastMember, bool expanded)
{
    if (onChannel == nullptr || !isStack)
        return {onChannel, -1};
    // Requesting the stack itself skips this search and may still give its last member.
    if (requested != nullptr && requested != onChannel) {
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (members[i] == requested)
                return {requested, static_cast<int>(i)};
        }
        // Not one of this stack's members: nothing is chosen.
        return {nullptr, -1};
    }
    if (lastMember && expanded && !members.empty())
        return {members.back(), static_cast<int>(members.size()) - 1};
    return {onChannel, -1};
}
