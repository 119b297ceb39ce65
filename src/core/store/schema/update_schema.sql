-- A downloaded update database: the three tagged documents, the AIM figures and the
-- glossary tables. BINARYDATA keeps its bytes in the eighth column; IMAGES keeps the file
-- name in the seventh column and the bytes in the eighth.

CREATE TABLE IF NOT EXISTS BINARYDATA (
    ID INTEGER PRIMARY KEY,
    IMAGENAME TEXT COLLATE NOCASE,
    FILENAME TEXT COLLATE NOCASE,
    CONTENTTYPE TEXT COLLATE NOCASE,
    BYTESIZE INTEGER,
    LASTMOD DATE,
    DESCRIPTION TEXT COLLATE NOCASE,
    DATA BLOB
);

CREATE TABLE IF NOT EXISTS IMAGES (
    ID INTEGER PRIMARY KEY,
    IMAGENAME TEXT COLLATE NOCASE,
    DESCRIPTION TEXT COLLATE NOCASE,
    WIDTH INTEGER,
    HEIGHT INTEGER,
    CONTENTTYPE TEXT COLLATE NOCASE,
    FILENAME TEXT COLLATE NOCASE,
    DATA BLOB
);

-- The six glossary tables are added from the program's list of them.
