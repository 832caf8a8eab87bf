// node stemmer_test.js STEMMER_JS STEM_LIST [ARGUMENTS...]
// Checks the web site's English stemmer (formats/site/stemmer.js) word for
// word against libstemmer's "english": STEM_LIST (the test program
// english_stem_list, run with ARGUMENTS) prints "word<TAB>stem" for each
// test word. The script is loaded twice, as a page loads it (a plain
// script in a context without `module`, which must define the global
// tevoStemEnglish) and by require(); both must give every stem.
'use strict';
const childProcess = require('child_process');
const fs = require('fs');
const path = require('path');
const vm = require('vm');

const [stemmerFile, stemList, ...listArguments] = process.argv.slice(2);
if (!stemmerFile || !stemList) {
    console.error('usage: node stemmer_test.js STEMMER_JS STEM_LIST [ARGUMENTS...]');
    process.exit(2);
}

const page = vm.createContext({});
vm.runInContext(fs.readFileSync(stemmerFile, 'utf8'), page, { filename: stemmerFile });
if (typeof page.tevoStemEnglish !== 'function') {
    console.error(stemmerFile + ' defines no global function tevoStemEnglish');
    process.exit(1);
}
const loaded = require(path.resolve(stemmerFile));
if (typeof loaded.tevoStemEnglish !== 'function') {
    console.error('require(' + stemmerFile + ') gives no tevoStemEnglish');
    process.exit(1);
}

const listed = childProcess.execFileSync(stemList, listArguments, { encoding: 'utf8', maxBuffer: 1 << 28 });
const lines = listed.split('\n').filter((line) => line !== '');
let differences = 0;
for (const line of lines) {
    const [word, expected] = line.split('\t');
    for (const [how, stem] of [['as a page script', page.tevoStemEnglish], ['by require()', loaded.tevoStemEnglish]]) {
        const got = stem(word);
        if (got === expected) continue;
        if (++differences <= 20) console.log('  ' + word + ': ' + got + ' (' + how + '), Snowball ' + expected);
    }
}
console.log(lines.length + ' words, ' + differences + ' differences from Snowball\'s english');
process.exit(lines.length > 100000 && differences === 0 ? 0 : 1);
