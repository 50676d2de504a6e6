// The forms that players read in a Vorbis comment for what MP3 tags keep in their own way:
// counts with their totals, ID3v2.3's date in three frames, user field names. The table of
// names is in docs/tags.md.
#pragma once

#include <taglib/tpropertymap.h>
#include <taglib/tstring.h>

#include <string>
#include <vector>

namespace tagtool {

struct Wording;  // FileTags.h

// TRACKNUMBER "3/12" as TRACKNUMBER=3 with TRACKTOTAL=12 and TOTALTRACKS=12, DISCNUMBER "1/2" as
// DISCNUMBER=1 with DISCTOTAL=2 and TOTALDISCS=2 (the names Picard, foobar2000 and Quod Libet
// read), MOVEMENTNUMBER "2/4" as MOVEMENTNUMBER=2 with MOVEMENTTOTAL=4 (Picard's), spaces around the numbers dropped. A total the fields name already stays as it is (a
// count over another total then stays as written); a value that is no number, or no number over
// a number, stays as written.
void SplitCounts(TagLib::PropertyMap& fields);

// ID3v2.3's year (TYER), day and month (TDAT, "DDMM") and time of day (TIME, "HHMM") as the one
// date ID3v2.4's TDRC holds: "YYYY", "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM". An absent frame is an
// empty string. A year that is not four digits (or is "0000") stays as written and takes no
// day; a day or time that no calendar or clock has, or that has nothing to stand on (a time
// without a day), is left out, with a description of its frame in notCarried.
TagLib::String FoldId3v23Date(const TagLib::String& year, const TagLib::String& dayMonth,
                              const TagLib::String& time, std::vector<Wording>& notCarried);

// A TXXX frame's field name as TagLib gives it (its description upper-cased, some MusicBrainz
// and AcoustID ones renamed), under the name players read where TagLib knows none.
TagLib::String UserFieldName(const TagLib::String& name);

}  // namespace tagtool
