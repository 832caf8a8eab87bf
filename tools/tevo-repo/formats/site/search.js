// search.js - the search box and the filters of the index page. It runs
// from a file:// address with no server and no network.
//
// The search: each word of the query must be the start of a word of the
// record's code, title, model, description or one of its steps; words in
// "double quotes" must start consecutive words of one of those texts, in
// their order. A word is a run of letters, marks, digits and connectors
// (such as '_'); everything else separates words. Case does not count:
// both sides are folded with NFKC, lower case, then ß -> ss and ς -> σ, and
// NFKC again (close to Unicode's full case folding).
//
// The query, the model and the kind are read from the page's address
// (index.html?q=lamp+test&model=...&kind=...) and written back to it as
// they change, so that a link can carry a search.
(function () {
    'use strict';

    const form = document.getElementById('filters');
    const table = document.getElementById('records');
    const dataBlock = document.getElementById('search-data');
    if (!form || !dataBlock) return;
    const records = JSON.parse(dataBlock.textContent);
    const rows = table ? Array.from(table.tBodies[0].rows) : [];
    const box = document.getElementById('q');
    const model = document.getElementById('model');
    const kind = document.getElementById('kind');
    const count = document.getElementById('count');
    const nothing = document.getElementById('nothing');

    const WORD = /[\p{L}\p{M}\p{N}\p{Pc}]+/gu;

    function fold(text) {
        return text.normalize('NFKC').toLowerCase().replace(/ß/g, 'ss').replace(/ς/g, 'σ').normalize('NFKC');
    }

    function words(text) {
        return fold(text).match(WORD) || [];
    }

    // Each record's texts as lists of folded words, once.
    const indexed = records.map(function (record) {
        return record.texts.map(words);
    });

    // The query as terms, each a list of words: one word, or a phrase.
    function parseQuery(query) {
        const terms = [];
        const parts = query.split('"');
        parts.forEach(function (part, i) {
            if (i % 2 === 1) {
                const phrase = words(part);
                if (phrase.length > 0) terms.push(phrase);
            } else {
                words(part).forEach(function (word) { terms.push([word]); });
            }
        });
        return terms;
    }

    function termInText(term, textWords) {
        for (let start = 0; start + term.length <= textWords.length; ++start) {
            let all = true;
            for (let k = 0; k < term.length && all; ++k) all = textWords[start + k].startsWith(term[k]);
            if (all) return true;
        }
        return false;
    }

    function matches(texts, terms) {
        return terms.every(function (term) {
            return texts.some(function (textWords) { return termInText(term, textWords); });
        });
    }

    function selected(select) {
        return select.value === '' ? null : select.value.slice(1);
    }

    function apply() {
        const terms = parseQuery(box.value);
        const wantModel = selected(model);
        const wantKind = selected(kind);
        let shown = 0;
        rows.forEach(function (row, i) {
            const record = records[i];
            const show = (wantModel === null || record.model === wantModel) &&
                (wantKind === null || record.kind === wantKind) && matches(indexed[i], terms);
            row.hidden = !show;
            if (show) ++shown;
        });
        count.value = shown + ' of ' + rows.length + (rows.length === 1 ? ' code' : ' codes');
        nothing.hidden = shown > 0;
    }

    function writeAddress() {
        const params = new URLSearchParams(location.search);
        params.delete('q');
        params.delete('model');
        params.delete('kind');
        if (box.value !== '') params.set('q', box.value);
        if (selected(model) !== null) params.set('model', selected(model));
        if (selected(kind) !== null) params.set('kind', selected(kind));
        const search = params.toString();
        try {
            history.replaceState(history.state, '', location.pathname + (search ? '?' + search : '') + location.hash);
        } catch (e) {
            // A browser that keeps file:// addresses as they are: the
            // search still works, only the address does not follow.
        }
    }

    function choose(select, value) {
        if (value === null) return;
        const option = Array.from(select.options).find(function (o) { return o.value === '=' + value; });
        if (option) select.value = option.value;
    }

    const params = new URLSearchParams(location.search);
    box.value = params.get('q') || '';
    choose(model, params.get('model'));
    choose(kind, params.get('kind'));

    // 'change' too: clearing the box by other means than typing (a
    // script, a driver) may fire only that.
    box.addEventListener('input', function () { apply(); writeAddress(); });
    box.addEventListener('change', function () { apply(); writeAddress(); });
    model.addEventListener('change', function () { apply(); writeAddress(); });
    kind.addEventListener('change', function () { apply(); writeAddress(); });
    form.addEventListener('submit', function (event) { event.preventDefault(); });
    form.hidden = false;
    apply();
}());
