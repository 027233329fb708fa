-- Tables of the conversation database "ParlexDatabase.s3db".
-- The program reads every table with a select of all columns and takes the
-- values by position, so the order of the columns below is part of the format.
-- Rows come back in row id order (for INTEGER PRIMARY KEY tables: ID order).

-- One row per message. The messages of a group are alternatives picked at
-- random, the answers of a choice or, in a glucose group, the time question
-- (lower ID) followed by the level question.
CREATE TABLE MESSAGE (
  ID INTEGER PRIMARY KEY,
  GROUP_ID INTEGER NOT NULL,
  TEXT TEXT NOT NULL,
  SCRIPT TEXT NOT NULL
);
CREATE INDEX MESSAGE_BY_GROUP ON MESSAGE (GROUP_ID);

-- The group that follows a message; only the first row of a PARENT counts.
CREATE TABLE MESSAGE_LINK (
  ID INTEGER PRIMARY KEY,
  PARENT INTEGER NOT NULL,
  CHILD INTEGER NOT NULL
);
CREATE INDEX MESSAGE_LINK_BY_PARENT ON MESSAGE_LINK (PARENT);

-- One row per message group. KIND says how the group is presented; ENTRY
-- repeats the kind for the groups that are found directly (6 name question,
-- 8 and 9 step-count feedback, 11 physician-number question) and is NULL
-- for all others.
CREATE TABLE GROUP_CONTROL (
  ID INTEGER PRIMARY KEY,
  KIND INTEGER NOT NULL,
  ENTRY INTEGER UNIQUE CHECK (ENTRY IS NULL OR ENTRY = KIND)
);

-- Exactly one row: where the conversation stands.
CREATE TABLE CURRENT_STATE (
  INPROGRESS INTEGER NOT NULL,
  RUN_STARTUP_SCRIPT INTEGER NOT NULL,
  CURRENT_MESSAGE_ID INTEGER NOT NULL
);

-- Settings; the program only updates the rows "PATIENT_NAME" and
-- "PHYSICIAN_NUMBER", which must exist.
CREATE TABLE CONFIGURATION (
  ID INTEGER PRIMARY KEY,
  KEY TEXT NOT NULL UNIQUE,
  VALUE TEXT NOT NULL
);

-- The labels of the answers chosen, with the local date of the answer.
CREATE TABLE RESPONSE_HISTORY (
  ID INTEGER PRIMARY KEY,
  DATE TEXT NOT NULL,
  TYPE TEXT NOT NULL
);

-- Blood glucose readings: level, local date of entry, time of day (HH:MM:SS).
CREATE TABLE GLUCOSE (
  ID INTEGER PRIMARY KEY,
  GLUCOSE_LEVEL INTEGER NOT NULL,
  DATE TEXT NOT NULL,
  TIME TEXT NOT NULL
);

-- Pedometer step counts with the local date of entry.
CREATE TABLE EXERCISE (
  ID INTEGER PRIMARY KEY,
  TOTAL_STEPS INTEGER NOT NULL,
  DATE TEXT NOT NULL
);
