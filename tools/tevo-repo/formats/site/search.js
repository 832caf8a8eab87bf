// search.js - the search box and the filters of the index page. It runs
// from a file:// address with no server and no network.
//
// The search follows the rules of `tevo-repo search`: blanks and double
// quotes separate the terms of a query; a "quoted phrase" is one term, and
// so are words joined by punctuation ("tv-300"). A term matches where its
// words stand in a row in one text of a record (its code, title, model,
// description or one of its steps): each word but the last equal to a word
// of the text, the last the start of one. A record matches when every term
// does. A word is a run of letters, marks and decimal digits; case does not
// count (both sides case-folded). Results come in the listing's order.
//
// The index (search/, written by the export) is loaded a file at a time, as
// <script> files that call tevoSite() (file:// pages may not fetch):
//   manifest.js  the record count, the chunk size, the files in a folder
//                (folder), each shard's first word
//   (each numbered file X/<n>.js below lies at X/<n / folder>/<n>.js)
//   d/<n>.js     a shard of the word index: [word, count, records], the
//                records either inline (ascending, as differences) or as
//                blocks [first, last, n] of p/<n>.js
//   p/<n>.js     a block of records (as differences)
//   r/<n>.js     a chunk of records: [code, title, model, kind, page
//                (its path under codes/)]
//   t/<n>.js     the same records' texts: each text's folded words, joined
//                by blanks
// A query loads the shards of its words, then the records of its rarest
// term or filter block by block, and checks each record against the whole
// query: the filters in its row, the terms in its texts (not loaded when
// the lookup settles the query: one word, or filters alone). So a query
// loads only the shards it needs, and a common word only its first blocks
// and chunks, until the first page of results is full or it has loaded
// its budget of chunks ("Show more" goes on). The filters are words of the
// index too ("\u0001m" + model, "\u0001k" + kind).
//
// The page marks its steps in its performance entries: "search" when a
// search starts, "load FILE" for each file of the index it loads (with a
// measure named FILE once loaded), "first rows" when the first result
// shows.
//
// The query, the model and the kind are read from the page's address
// (index.html?q=lamp+test&model=...&kind=...) and written back to it as
// they change, so that a link can carry a search.
(function () {
    'use strict';

    const form = document.getElementById('filters');
    if (!form) return;
    const table = document.getElementById('records');
    const body = table ? table.tBodies[0] : null;
    const listing = body ? Array.from(body.rows) : [];
    const box = document.getElementById('q');
    const model = document.getElementById('model');
    const kind = document.getElementById('kind');
    const count = document.getElementById('count');
    const nothing = document.getElementById('nothing');
    const pages = document.getElementById('pages');
    const moreResults = document.getElementById('more-results');
    const moreButton = document.getElementById('more');

    const PAGE = 100;        // results shown at a time
    const WIDE_SHARDS = 4;   // a prefix spanning more shards is checked, not looked up
    // Chunks loaded at most before a search waits for "Show more": of rows
    // and texts (about 100 KiB each), of rows alone (about 12 KiB).
    const LOAD_BUDGET = 12;
    const ROWS_BUDGET = 64;
    const MODEL_KEY = '\u0001m';
    const KIND_KEY = '\u0001k';

    // --- loading the index's files
    const loaded = new Map();
    const pending = new Map();
    window.tevoSite = function (type, number, value) {
        const key = type + '/' + number;
        loaded.set(key, value);
        const waiting = pending.get(key);
        if (waiting) waiting.resolve(value);
    };

    function load(type, number) {
        const key = type + '/' + number;
        if (loaded.has(key)) return Promise.resolve(loaded.get(key));
        if (pending.has(key)) return pending.get(key).promise;
        const waiting = {};
        waiting.promise = new Promise(function (resolve, reject) {
            waiting.resolve = resolve;
            waiting.reject = reject;
        });
        pending.set(key, waiting);
        const script = document.createElement('script');
        // A numbered file lies in a folder of manifest.folder files.
        const path = type === 'm' ? 'search/manifest.js'
                                  : 'search/' + type + '/' + Math.floor(number / manifest.folder) + '/' + number + '.js';
        script.src = path;
        // Browsers keep no resource timing of file:// loads; the page marks
        // each file it loads itself ("load search/d/3.js"), and measures it.
        const start = 'load ' + path;
        mark(start);
        script.onload = function () {
            pending.delete(key);
            script.remove();
            measure(path, start);
            if (!loaded.has(key)) waiting.reject(new Error(script.src + ' holds no index'));
        };
        script.onerror = function () {
            pending.delete(key);
            script.remove();
            waiting.reject(new Error('cannot load ' + script.src));
        };
        document.head.appendChild(script);
        return waiting.promise;
    }

    function mark(name) {
        if (window.performance && performance.mark) performance.mark(name);
    }

    function measure(name, start) {
        try {
            if (window.performance && performance.measure) performance.measure(name, start);
        } catch (e) {
            // Timing is for tests and benchmarks only.
        }
    }

    // --- words, as the tool sees them
    const WORD = /[\p{L}\p{M}\p{Nd}]+/gu;

    function fold(word) {
        return word.toUpperCase().toLowerCase().replace(/ς/g, 'σ').normalize('NFKD').replace(/\p{Mn}/gu, '').normalize('NFC');
    }

    function words(text) {
        return (text.match(WORD) || []).map(fold);
    }

    // The query's terms, each a list of words; throws for a quote that is
    // not closed, as the tool does.
    function parseQuery(text) {
        const raw = [];
        let current = '';
        const flush = function () {
            if (current !== '') raw.push(current);
            current = '';
        };
        for (let i = 0; i < text.length; ++i) {
            const c = text[i];
            if (c === '"') {
                flush();
                const close = text.indexOf('"', i + 1);
                if (close < 0) throw new Error('a quote that is not closed: give phrases as "words in a row"');
                raw.push(text.slice(i + 1, close));
                i = close;
            } else if (' \t\n\r\f\v'.indexOf(c) >= 0) {
                flush();
            } else {
                current += c;
            }
        }
        flush();
        return raw.map(words).filter(function (term) { return term.length > 0; });
    }

    // Code point order (the index's order, that of its UTF-8 bytes); UTF-16
    // units put U+E000..U+FFFF after the surrogates.
    function unit(c) {
        return c >= 0xE000 ? c - 0x800 : c >= 0xD800 ? c + 0x2000 : c;
    }

    function compare(a, b) {
        const n = Math.min(a.length, b.length);
        for (let i = 0; i < n; ++i) {
            const x = a.charCodeAt(i);
            const y = b.charCodeAt(i);
            if (x !== y) return unit(x) - unit(y);
        }
        return a.length - b.length;
    }

    // --- the word index
    let manifest = null;

    // The shard that would hold `word`.
    function shardOf(word) {
        const shards = manifest.shards;
        let low = 0;
        let high = shards.length - 1;
        while (low < high) {
            const middle = (low + high + 1) >> 1;
            if (compare(shards[middle], word) <= 0) low = middle; else high = middle - 1;
        }
        return low;
    }

    // The first entry of `shard` not before `word`.
    function firstFrom(shard, word) {
        let low = 0;
        let high = shard.length;
        while (low < high) {
            const middle = (low + high) >> 1;
            if (compare(shard[middle][0], word) < 0) low = middle + 1; else high = middle;
        }
        return low;
    }

    // The entries of exactly `word`, or of every word that starts with it:
    // {entries, count}, or null when the prefix spans too many shards to
    // look up (then its records are checked, not looked up).
    async function lookUp(word, prefix) {
        if (manifest.shards.length === 0) return {entries: [], count: 0};
        const first = shardOf(word);
        let last = first;
        if (prefix) {
            while (last + 1 < manifest.shards.length && manifest.shards[last + 1].startsWith(word)) ++last;
            if (last - first + 1 > WIDE_SHARDS) return null;
        }
        const entries = [];
        let total = 0;
        for (let s = first; s <= last; ++s) {
            const shard = await load('d', s);
            for (let i = firstFrom(shard, word); i < shard.length; ++i) {
                const entry = shard[i];
                if (prefix ? !entry[0].startsWith(word) : entry[0] !== word) break;
                entries.push(entry);
                total += entry[1];
            }
        }
        return {entries: entries, count: total};
    }

    function undelta(list) {
        const ids = new Array(list.length);
        let at = 0;
        for (let i = 0; i < list.length; ++i) ids[i] = at += list[i];
        return ids;
    }

    // Records in ascending order, one at a time: head() is the next (or
    // Infinity), advance() moves past it.
    function listCursor(ids) {
        let i = 0;
        return {
            head: async function () { return i < ids.length ? ids[i] : Infinity; },
            advance: function () { ++i; }
        };
    }

    function blockCursor(blocks) {
        let b = 0;
        let ids = [];
        let i = 0;
        return {
            head: async function () {
                while (i >= ids.length) {
                    if (b >= blocks.length) return Infinity;
                    ids = undelta(await load('p', blocks[b++][2]));
                    i = 0;
                }
                return ids[i];
            },
            advance: function () { ++i; }
        };
    }

    // The records of any of `entries`, each once.
    function unionCursor(entries) {
        const inline = [];
        const cursors = [];
        entries.forEach(function (entry) {
            const list = entry[2];
            if (list.length > 0 && Array.isArray(list[0])) cursors.push(blockCursor(list));
            else Array.prototype.push.apply(inline, undelta(list));
        });
        if (inline.length > 0) {
            inline.sort(function (a, b) { return a - b; });
            cursors.push(listCursor(inline));
        }
        let last = -1;
        return {
            next: async function () {
                for (;;) {
                    let best = Infinity;
                    let which = null;
                    for (const cursor of cursors) {
                        const head = await cursor.head();
                        if (head < best) {
                            best = head;
                            which = cursor;
                        }
                    }
                    if (which === null) return Infinity;
                    which.advance();
                    if (best !== last) return (last = best);
                }
            }
        };
    }

    function scanCursor(records) {
        let at = 0;
        return {next: async function () { return at < records ? at++ : Infinity; }};
    }

    // The cheapest source of candidates for the query: the records of its
    // rarest word or filter, or every record.
    async function chooseSource(terms, filters) {
        let best = null;
        let settles = false;  // the lookup alone decides on every term
        const consider = function (found, alone) {
            if (found !== null && (best === null || found.count < best.count)) {
                best = found;
                settles = alone;
            }
        };
        for (const key of filters) consider(await lookUp(key, false), terms.length === 0);
        for (const term of terms)
            for (let k = 0; k < term.length; ++k)
                consider(await lookUp(term[k], k === term.length - 1), terms.length === 1 && term.length === 1);
        if (best === null || best.count * 2 > manifest.records)
            return {cursor: scanCursor(manifest.records), needsTexts: terms.length > 0};
        return {cursor: unionCursor(best.entries), needsTexts: !settles};
    }

    // --- checking a record against the whole query
    // The texts of record `at` of a texts chunk, as lists of words (split once).
    function textWords(texts, at) {
        if (!texts.words) texts.words = [];
        if (!texts.words[at])
            texts.words[at] = texts[at].map(function (text) { return text === '' ? [] : text.split(' '); });
        return texts.words[at];
    }

    function termIn(term, field) {
        const n = term.length;
        for (let i = 0; i + n <= field.length; ++i) {
            let all = true;
            for (let k = 0; k + 1 < n && all; ++k) all = field[i + k] === term[k];
            if (all && field[i + n - 1].startsWith(term[n - 1])) return true;
        }
        return false;
    }

    function filtersMatch(record, query) {
        return (query.model === null || record[2] === query.model) && (query.kind === null || record[3] === query.kind);
    }

    function termsMatch(fields, query) {
        return query.terms.every(function (term) {
            return fields.some(function (field) { return termIn(term, field); });
        });
    }

    // --- showing results
    function resultRow(record) {
        const row = document.createElement('tr');
        const cells = [['code', null], [null, 'Kind'], [null, 'Model'], [null, 'Title']];
        const texts = [record[0], record[3], record[2], record[1]];
        cells.forEach(function (cell, i) {
            const td = document.createElement('td');
            if (cell[0]) td.className = cell[0];
            if (cell[1]) td.dataset.label = cell[1];
            if (i === 0) {
                const link = document.createElement('a');
                link.href = 'codes/' + record[4];
                link.textContent = texts[0];
                td.appendChild(link);
            } else {
                td.textContent = texts[i];
            }
            row.appendChild(td);
        });
        return row;
    }

    let generation = 0;
    let search = null;  // the search being shown: its query, source and progress

    function setState(state) {
        form.dataset.state = state;
    }

    function showListing() {
        if (!body) return;
        body.replaceChildren.apply(body, listing);
        count.value = listing.length + ' of ' + manifestCount() + ' codes';
        nothing.hidden = listing.length > 0;
        moreResults.hidden = true;
        if (pages) pages.hidden = false;
    }

    function manifestCount() {
        return manifest ? manifest.records : listing.length;
    }

    function selected(select) {
        return select.value === '' ? null : select.value.slice(1);
    }

    // Shows results of the current search until `limit` are shown or none
    // is left.
    async function fill(current, limit) {
        const chunksBefore = current.chunks;
        let lastChunk = -1;
        while (current.shown < limit) {
            const id = current.next !== undefined ? current.next : await current.source.cursor.next();
            if (current.generation !== generation) return;
            current.next = undefined;
            if (id === Infinity || id >= manifest.records) {
                current.done = true;
                break;
            }
            const chunkNumber = Math.floor(id / manifest.chunk);
            if (chunkNumber !== lastChunk) {
                const budget = current.source.needsTexts ? LOAD_BUDGET : ROWS_BUDGET;
                if (current.chunks - chunksBefore >= budget) {
                    current.next = id;  // where "Show more" goes on
                    break;
                }
                lastChunk = chunkNumber;
                ++current.chunks;
            }
            const rows = await load('r', chunkNumber);
            if (current.generation !== generation) return;
            const at = id - chunkNumber * manifest.chunk;
            const record = rows[at];
            if (!record || !filtersMatch(record, current.query)) continue;
            if (current.source.needsTexts) {
                const texts = await load('t', chunkNumber);
                if (current.generation !== generation) return;
                if (!termsMatch(textWords(texts, at), current.query)) continue;
            }
            {
                body.appendChild(resultRow(record));
                if (current.shown === 0) mark('first rows');
                ++current.shown;
                nothing.hidden = true;
            }
        }
        const total = manifest.records + (manifest.records === 1 ? ' code' : ' codes');
        if (current.done) count.value = current.shown + ' of ' + total;
        else if (current.shown > 0) count.value = 'the first ' + current.shown + ' of ' + total;
        else count.value = 'none among the first ' + (current.next || 0) + ' of ' + total;
        nothing.hidden = current.shown > 0 || !current.done;
        moreResults.hidden = current.done;
        setState('done');
    }

    async function apply() {
        const current = {generation: ++generation, shown: 0, done: false, chunks: 0};
        mark('search');
        setState('busy');
        let terms;
        try {
            terms = parseQuery(box.value);
        } catch (error) {
            if (body) body.replaceChildren();
            count.value = error.message;
            nothing.hidden = true;
            moreResults.hidden = true;
            setState('done');
            return;
        }
        const wantModel = selected(model);
        const wantKind = selected(kind);
        if (terms.length === 0 && wantModel === null && wantKind === null) {
            search = null;
            showListing();
            setState('done');
            return;
        }
        if (!body) {
            count.value = '0 codes';
            setState('done');
            return;
        }
        current.query = {terms: terms, model: wantModel, kind: wantKind};
        try {
            if (manifest === null) manifest = await load('m', 0);
            const filters = [];
            if (wantModel !== null) filters.push(MODEL_KEY + wantModel);
            if (wantKind !== null) filters.push(KIND_KEY + wantKind);
            const source = await chooseSource(terms, filters);
            if (current.generation !== generation) return;
            current.source = source;
            search = current;
            body.replaceChildren();
            if (pages) pages.hidden = true;
            count.value = 'searching…';
            await fill(current, PAGE);
        } catch (error) {
            if (current.generation !== generation) return;
            count.value = 'the search index cannot be read: ' + error.message;
            setState('done');
        }
    }

    function writeAddress() {
        const params = new URLSearchParams(location.search);
        params.delete('q');
        params.delete('model');
        params.delete('kind');
        if (box.value !== '') params.set('q', box.value);
        if (selected(model) !== null) params.set('model', selected(model));
        if (selected(kind) !== null) params.set('kind', selected(kind));
        const query = params.toString();
        try {
            history.replaceState(history.state, '', location.pathname + (query ? '?' + query : '') + location.hash);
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

    function changed() {
        apply();
        writeAddress();
    }

    // 'change' too: clearing the box by other means than typing (a
    // script, a driver) may fire only that.
    box.addEventListener('input', changed);
    box.addEventListener('change', changed);
    model.addEventListener('change', changed);
    kind.addEventListener('change', changed);
    moreButton.addEventListener('click', function () {
        if (search === null || search.done || form.dataset.state === 'busy') return;
        setState('busy');
        fill(search, search.shown + PAGE);
    });
    form.addEventListener('submit', function (event) { event.preventDefault(); });
    form.hidden = false;
    apply();
}());
