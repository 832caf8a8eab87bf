// stemmer.js - the stem of an English word by the Snowball "english"
// algorithm (the Porter2 stemmer), so that the web site's search finds a
// word's other forms as the tool's search does: the same algorithm as the
// tool's (text/EnglishStemmer.cpp) and the same stems as libstemmer's
// "english", word for word (tests/site/stemmer_test.js checks both).
//
// Plain script, no modules: loaded by a <script> tag (also from file://) it
// defines the global function tevoStemEnglish(word); in Node.js,
// require() gives { tevoStemEnglish }.
//
// tevoStemEnglish(word) takes a word folded as search folds it (lower case)
// and gives its stem: "lamps" gives "lamp", "overheating" "overheat". Only
// the letters a to z and the apostrophe have a meaning of their own; any
// other character (a digit, a letter outside ASCII) counts as one
// consonant. A word of fewer than three characters is its own stem.
(function (root) {
    'use strict';

    // The words of their own stem or of a stem that the steps would not give.
    var EXCEPTIONAL_FORMS = {
        skis: 'ski', skies: 'sky', dying: 'die', lying: 'lie', tying: 'tie',
        idly: 'idl', gently: 'gentl', ugly: 'ugli', early: 'earli', only: 'onli', singly: 'singl',
        sky: 'sky', news: 'news', howe: 'howe', atlas: 'atlas', cosmos: 'cosmos', bias: 'bias', andes: 'andes'
    };

    // The words that step 1a leaves and the later steps would spoil.
    var INVARIANT_AFTER_STEP_1A = [
        'inning', 'outing', 'canning', 'herring', 'earring', 'proceed', 'exceed', 'succeed'
    ];

    // The starts of words whose R1 begins after them.
    var REGION_PREFIXES = ['gener', 'commun', 'arsen'];

    // Steps 2 to 4: [suffix, replacement, condition]; the condition is
    // checked on the character before the suffix, or is 'R2'.
    var STEP_2 = [
        ['tional', 'tion'], ['enci', 'ence'], ['anci', 'ance'], ['abli', 'able'], ['entli', 'ent'],
        ['izer', 'ize'], ['ization', 'ize'], ['ational', 'ate'], ['ation', 'ate'], ['ator', 'ate'],
        ['alism', 'al'], ['aliti', 'al'], ['alli', 'al'], ['fulness', 'ful'], ['ousli', 'ous'],
        ['ousness', 'ous'], ['iveness', 'ive'], ['iviti', 'ive'], ['biliti', 'ble'], ['bli', 'ble'],
        ['ogi', 'og', 'l'], ['fulli', 'ful'], ['lessli', 'less'], ['li', '', 'cdeghkmnrt']
    ];
    var STEP_3 = [
        ['tional', 'tion'], ['ational', 'ate'], ['alize', 'al'], ['icate', 'ic'], ['iciti', 'ic'],
        ['ical', 'ic'], ['ful', ''], ['ness', ''], ['ative', '', 'R2']
    ];
    var STEP_4 = [
        ['al', ''], ['ance', ''], ['ence', ''], ['er', ''], ['ic', ''], ['able', ''], ['ible', ''],
        ['ant', ''], ['ement', ''], ['ment', ''], ['ent', ''], ['ism', ''], ['ate', ''], ['iti', ''],
        ['ous', ''], ['ive', ''], ['ize', ''], ['ion', '', 'st']
    ];

    // The word is an array of its characters (code points), so that a
    // character outside ASCII, also one of two UTF-16 units, counts once.

    function isVowel(c) {
        return c !== undefined && c.length === 1 && 'aeiouy'.indexOf(c) >= 0;
    }

    function endsWith(word, suffix) {
        if (word.length < suffix.length) return false;
        var at = word.length - suffix.length;
        for (var i = 0; i < suffix.length; ++i)
            if (word[at + i] !== suffix[i]) return false;
        return true;
    }

    function replaceEnd(word, length, replacement) {
        return word.slice(0, word.length - length).concat(replacement.split(''));
    }

    function hasVowelBefore(word, end) {
        for (var i = 0; i < end; ++i)
            if (isVowel(word[i])) return true;
        return false;
    }

    // Whether the part before `end` ends in a short syllable: a non-vowel
    // other than 'w', 'x' and 'Y' after a vowel after a non-vowel, or a
    // non-vowel after a vowel that begins the word.
    function endsInShortSyllable(word, end) {
        var last = end - 1;
        if (last < 1 || isVowel(word[last]) || !isVowel(word[last - 1])) return false;
        var vowel = last - 1;
        if (vowel === 0) return true;
        var c = word[last];
        return c !== 'w' && c !== 'x' && c !== 'Y' && !isVowel(word[vowel - 1]);
    }

    // After the first non-vowel that follows a vowel, from `from` on; the
    // end of the word if there is none.
    function afterVowelThenNonVowel(word, from) {
        var at = from;
        while (at < word.length && !isVowel(word[at])) ++at;
        if (at === word.length) return at;
        ++at;
        while (at < word.length && isVowel(word[at])) ++at;
        return at === word.length ? at : at + 1;
    }

    function markRegions(word) {
        var r1 = afterVowelThenNonVowel(word, 0);
        var text = word.join('');
        for (var i = 0; i < REGION_PREFIXES.length; ++i)
            if (text.indexOf(REGION_PREFIXES[i]) === 0) r1 = REGION_PREFIXES[i].length;
        return { r1: r1, r2: afterVowelThenNonVowel(word, r1) };
    }

    // Takes off a leading apostrophe and writes 'Y' for each 'y' that is a
    // consonant: at the start, or after a vowel.
    function markConsonantYs(word) {
        if (word[0] === "'") word.shift();
        var marked = false;
        if (word[0] === 'y') {
            word[0] = 'Y';
            marked = true;
        }
        for (var i = 0; i + 1 < word.length; ++i)
            if (isVowel(word[i]) && word[i + 1] === 'y') {
                word[i + 1] = 'Y';
                marked = true;
            }
        return marked;
    }

    // The longest of `suffixes` ([suffix, ...]) that ends the word; null if
    // none does.
    function longestSuffix(word, suffixes) {
        var longest = null;
        for (var i = 0; i < suffixes.length; ++i)
            if (endsWith(word, suffixes[i][0]) && (longest === null || suffixes[i][0].length > longest[0].length))
                longest = suffixes[i];
        return longest;
    }

    // Replaces the longest of `suffixes` that ends the word, where it
    // begins at `region` or later and its condition holds.
    function replaceSuffix(word, suffixes, region, regions) {
        var found = longestSuffix(word, suffixes);
        if (found === null) return word;
        var begin = word.length - found[0].length;
        if (region > begin) return word;
        var condition = found[2];
        if (condition === 'R2') {
            if (regions.r2 > begin) return word;
        } else if (condition !== undefined) {
            var before = word[begin - 1];
            if (before === undefined || before.length !== 1 || condition.indexOf(before) < 0) return word;
        }
        return replaceEnd(word, found[0].length, found[1]);
    }

    // Step 0 (the apostrophe forms) and step 1a (plurals).
    function step1a(word) {
        var apostrophes = ["'s'", "'s", "'"];
        for (var i = 0; i < apostrophes.length; ++i)
            if (endsWith(word, apostrophes[i])) {
                word = replaceEnd(word, apostrophes[i].length, '');
                break;
            }
        if (endsWith(word, 'sses')) return replaceEnd(word, 4, 'ss');
        if (endsWith(word, 'ied') || endsWith(word, 'ies'))
            return replaceEnd(word, 3, word.length - 3 >= 2 ? 'i' : 'ie');
        if (endsWith(word, 'us') || endsWith(word, 'ss')) return word;
        // A final 's' goes when a vowel comes before the letter before it.
        if (endsWith(word, 's') && word.length >= 2 && hasVowelBefore(word, word.length - 2))
            return replaceEnd(word, 1, '');
        return word;
    }

    // Step 1b: "-eed", "-ed", "-ing" and their "-ly" forms.
    function step1b(word, regions) {
        var i;
        var eed = ['eedly', 'eed'];
        for (i = 0; i < eed.length; ++i)
            if (endsWith(word, eed[i])) {
                var begin = word.length - eed[i].length;
                return regions.r1 <= begin ? replaceEnd(word, eed[i].length, 'ee') : word;
            }
        var ed = ['ingly', 'edly', 'ing', 'ed'];
        for (i = 0; i < ed.length; ++i) {
            if (!endsWith(word, ed[i])) continue;
            if (!hasVowelBefore(word, word.length - ed[i].length)) return word;
            word = replaceEnd(word, ed[i].length, '');
            if (endsWith(word, 'at') || endsWith(word, 'bl') || endsWith(word, 'iz')) return word.concat(['e']);
            var last = word[word.length - 1];
            if (word.length >= 2 && last === word[word.length - 2] && last.length === 1 && 'bdfgmnprt'.indexOf(last) >= 0)
                return word.slice(0, word.length - 1);
            if (word.length === regions.r1 && endsInShortSyllable(word, word.length)) return word.concat(['e']);
            return word;
        }
        return word;
    }

    // Step 1c: a final 'y' after a non-vowel that does not begin the word
    // becomes 'i'.
    function step1c(word) {
        var y = word.length - 1;
        if (y >= 2 && (word[y] === 'y' || word[y] === 'Y') && !isVowel(word[y - 1])) word[y] = 'i';
        return word;
    }

    // Step 5: a final 'e' in R2, or in R1 after no short syllable; a final
    // 'l' after another in R2.
    function step5(word, regions) {
        var last = word.length - 1;
        if (word[last] === 'e') {
            if (regions.r2 <= last || (regions.r1 <= last && !endsInShortSyllable(word, last)))
                return word.slice(0, last);
        } else if (word[last] === 'l') {
            if (regions.r2 <= last && word[last - 1] === 'l') return word.slice(0, last);
        }
        return word;
    }

    function tevoStemEnglish(text) {
        text = String(text);
        if (Object.prototype.hasOwnProperty.call(EXCEPTIONAL_FORMS, text)) return EXCEPTIONAL_FORMS[text];
        var word = Array.from(text);
        if (word.length < 3) return text;

        var markedYs = markConsonantYs(word);
        var regions = markRegions(word);
        word = step1a(word);
        if (INVARIANT_AFTER_STEP_1A.indexOf(word.join('')) < 0) {
            word = step1b(word, regions);
            word = step1c(word);
            word = replaceSuffix(word, STEP_2, regions.r1, regions);
            word = replaceSuffix(word, STEP_3, regions.r1, regions);
            word = replaceSuffix(word, STEP_4, regions.r2, regions);
            word = step5(word, regions);
        }
        var stem = word.join('');
        return markedYs ? stem.replace(/Y/g, 'y') : stem;
    }

    root.tevoStemEnglish = tevoStemEnglish;
    if (typeof module !== 'undefined' && module.exports) module.exports = { tevoStemEnglish: tevoStemEnglish };
})(typeof globalThis !== 'undefined' ? globalThis : typeof self !== 'undefined' ? self : this);
