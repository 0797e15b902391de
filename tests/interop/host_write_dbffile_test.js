// The example host's table (written through the library's exports, with a
// memo file and two tags) read back by the npm package dbffile as an
// independent reader, and its index file checked by `xdb check`.
//
// Usage: node host_write_dbffile_test.js WRITE_PEOPLE XDB
'use strict';

const assert = require('node:assert/strict');
const {execFileSync, spawnSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {test, after} = require('node:test');

const {DBFFile, DELETED} = require('dbffile');

const [writePeople, xdbPath] = process.argv.slice(2);
if (!writePeople || !xdbPath) {
  console.error('usage: node host_write_dbffile_test.js WRITE_PEOPLE XDB');
  process.exit(2);
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'xdb-host-write-'));
after(() => fs.rmSync(dir, {recursive: true, force: true}));

// The records as the example writes them, record 3 deleted.
const EXPECTED = [
  ['Ada Lovelace', 'London', 5200.5, '1843-01-01', true,
   'Wrote the first program.'],
  ['Grace Hopper', 'Arlington', 6100, '1944-07-02', true,
   'Found a moth in a relay.'],
  ['Alan Turing', 'Wilmslow', 4800.75, '1936-05-28', false, ' '],
  ['Edsger Dijkstra', 'Nuenen', 5500, '1959-09-01', true,
   'Goto considered harmful.'],
  ['Donald Knuth', 'Stanford', 7000, '1968-01-01', true,
   'Premature optimisation...'],
  ['Dennis Ritchie', 'Berkeley Hts', 5800.25, '1967-09-01', true,
   'Wrote the C book.'],
];

test('the example host\'s table and memos read back through dbffile',
     async () => {
  execFileSync(writePeople, [dir], {stdio: ['ignore', 'pipe', 'inherit']});
  const file = await DBFFile.open(path.join(dir, 'people.dbf'),
                                  {includeDeletedRecords: true});
  assert.deepEqual(file.fields.map((f) => [f.name, f.type, f.size]), [
    ['NAME', 'C', 20], ['CITY', 'C', 12], ['SALARY', 'N', 10],
    ['HIRED', 'D', 8], ['ACTIVE', 'L', 1], ['NOTES', 'M', 10],
  ]);
  const records = await file.readRecords();
  assert.equal(records.length, EXPECTED.length);
  records.forEach((record, n) => {
    const [name, city, salary, hired, active, notes] = EXPECTED[n];
    assert.equal(Boolean(record[DELETED]), n === 2, `record ${n + 1}`);
    assert.equal(record.NAME, name);
    assert.equal(record.CITY, city);
    assert.equal(record.SALARY, salary);
    assert.equal(record.HIRED.toISOString().slice(0, 10), hired);
    assert.equal(record.ACTIVE, active);
    assert.equal(record.NOTES, notes);
  });

  const check = spawnSync(xdbPath, ['check', path.join(dir, 'people.dbf')]);
  assert.equal(check.status, 0, String(check.stdout) + String(check.stderr));
});
