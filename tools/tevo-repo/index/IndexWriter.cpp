#include "index/IndexWriter.h"

#include "index/IndexLayout.h"
#include "index/PostingLists.h"
#include "text/TextSearch.h"

namespace tevo::tool {

void IndexWriter::Add(const _TEVOREPOSITORY_INFO& record) {
    AppendVarint(m_page, record.strErrorCode.size());
    m_page += record.strErrorCode;
    const std::uint32_t local = m_records % kBlockRecords;
    const auto field = [&](std::string_view text) {
        FieldWords(text, m_fieldWords);
        m_block.AddField(local, m_fieldWords);
    };
    field(record.strErrorCode);
    field(record.strTitle);
    field(record.strModelName);
    field(record.strDescription);
    for (const std::string& step : record.vecResolve) field(step);
    ++m_records;
    if (m_records % kCodesPerPage == 0) WritePage();
    if (m_records % kBlockRecords == 0) WriteBlock();
}

bool IndexWriter::Finish(std::uint64_t changes) {
    if (m_records % kCodesPerPage != 0) WritePage();
    if (m_records % kBlockRecords != 0) WriteBlock();
    for (const std::string& bucket : m_buckets) Write(kBuckets, bucket, "");
    Write(kMeta, "changes", std::to_string(changes));
    Write(kMeta, "records", std::to_string(m_records));
    // Last: an index without it is an unfinished one.
    Write(kMeta, "layout", kLayout);
    return m_ok;
}

void IndexWriter::Write(const std::string& section, const std::string& key, const std::string& value) {
    if (m_ok && ConfigFailed(m_store.WriteString(section, key, value))) m_ok = false;
}

void IndexWriter::WritePage() {
    Write(kCodes, std::to_string((m_records - 1) / kCodesPerPage), m_page);
    m_page.clear();
}

void IndexWriter::WriteBlock() {
    const std::size_t block = (m_records - 1) / kBlockRecords;
    WriteLists(WordsSection(block), BucketOf, true, &BlockPostings::ForEachWord);
    WriteLists(PairsSection(block), PairBucketOf, false, &BlockPostings::ForEachPair);
    m_block.Clear();
}

void IndexWriter::WriteLists(const std::string& section, std::string_view (*bucketOf)(std::string_view),
                             bool noteBuckets, void (BlockPostings::*walk)(const BlockPostings::Visit&) const) {
    std::string bucket, packed;
    const auto flush = [&] {
        if (bucket.empty()) return;
        if (noteBuckets) m_buckets.insert(bucket);
        Write(section, bucket, packed);
    };
    (m_block.*walk)([&](std::string_view token, const std::uint32_t* records, std::size_t count) {
        const std::string_view of = bucketOf(token);
        if (of != bucket) {
            flush();
            bucket.assign(of);
            packed.clear();
        }
        AppendPostingList(packed, token, records, count);
    });
    flush();
}

}  // namespace tevo::tool
