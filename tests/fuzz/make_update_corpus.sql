-- Builds the seed update databases of corpus/update_database. Run from the repository root:
--   sqlite3 tests/fuzz/corpus/update_database/<name>.db < tests/fuzz/make_update_corpus.sql
-- Small pages keep each file a few kilobytes; the documents are the bundled samples.
PRAGMA page_size = 512;
CREATE TABLE BINARYDATA (
    ID INTEGER PRIMARY KEY,
    IMAGENAME TEXT COLLATE NOCASE,
    FILENAME TEXT COLLATE NOCASE,
    CONTENTTYPE TEXT COLLATE NOCASE,
    BYTESIZE INTEGER,
    LASTMOD DATE,
    DESCRIPTION TEXT COLLATE NOCASE,
    DATA BLOB
);
CREATE TABLE IMAGES (
    ID INTEGER PRIMARY KEY,
    IMAGENAME TEXT COLLATE NOCASE,
    DESCRIPTION TEXT COLLATE NOCASE,
    WIDTH INTEGER,
    HEIGHT INTEGER,
    CONTENTTYPE TEXT COLLATE NOCASE,
    FILENAME TEXT COLLATE NOCASE,
    DATA BLOB
);
INSERT INTO BINARYDATA (IMAGENAME, DATA) VALUES
    ('FAR_DATA', readfile('data/sample/far.txt')),
    ('AIM_DATA', readfile('data/sample/aim.txt')),
    ('PCG_DATA', readfile('data/sample/pcg.txt'));
INSERT INTO IMAGES (IMAGENAME, FILENAME, DATA) VALUES
    ('FIG 2-1-1', 'fig2-1-1.png', X'89504E470D0A1A0A'),
    ('outside', '../outside.png', X'00');
