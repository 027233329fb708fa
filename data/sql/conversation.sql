-- The sample conversation: a daily check-in of a diabetes coach.
--
-- Group kinds: 0 and 10 statement (shown and passed at once), 1 statement with
-- a Continue button, 2 blood glucose question (time question, then level
-- question), 3 step-count question, 4 choice of answers, 5 end of the
-- conversation, 6 name question, 8 and 9 feedback on a step count (10000 or
-- more, fewer), 11 physician-number question.
--
-- Daily check-in (a new conversation starts at group 1):
--   1 greeting -> 2 how are you (choice)
--     Great -> 3 -> 6 | Okay -> 4 -> 6 | Not so well -> 5 (Continue) -> 25 -> 6
--   6 glucose: the level question leads to 7, the time question to 8; group 8,
--     which quotes the times of recent low readings, is taken when one of the
--     four readings before the new one was below 100
--   7 -> 9 medication (choice) -> 11 or 12 (Continue) -> 15
--   8 -> 10 snack (choice) -> 13 or 14 (Continue) -> 15
--   15 step count -> 16 (entry 8) or 17 (entry 9) -> 18 tip (choice)
--     Yes -> 19 (Continue) -> 20 | No -> 20 end
-- First run (CURRENT_STATE.RUN_STARTUP_SCRIPT = 1) and the Change menu:
--   21 name (entry 6) -> 22 (Continue) -> 23 physician number (entry 11)
--   -> 24 (Continue) -> 1
--
-- In table order (ID order) the time question of group 6 comes before its
-- level question, and every message has at most one link.
--
-- Each text asks only for what its screen offers. A choice or a glucose group
-- shows no text of its own: the message shown before it (a statement) stays
-- above its panel, so the statement before the glucose panel says how to
-- answer it, and one with a Continue button is never followed directly by one.

BEGIN TRANSACTION;

INSERT INTO GROUP_CONTROL (ID, KIND, ENTRY) VALUES
  (1, 0, NULL),
  (2, 4, NULL),
  (3, 10, NULL),
  (4, 0, NULL),
  (5, 1, NULL),
  (6, 2, NULL),
  (7, 0, NULL),
  (8, 0, NULL),
  (9, 4, NULL),
  (10, 4, NULL),
  (11, 1, NULL),
  (12, 1, NULL),
  (13, 1, NULL),
  (14, 1, NULL),
  (15, 3, NULL),
  (16, 8, 8),
  (17, 9, 9),
  (18, 4, NULL),
  (19, 1, NULL),
  (20, 5, NULL),
  (21, 6, 6),
  (22, 1, NULL),
  (23, 11, 11),
  (24, 1, NULL),
  (25, 0, NULL);

INSERT INTO MESSAGE (ID, GROUP_ID, TEXT, SCRIPT) VALUES
  (1, 1, 'Good morning, (PATIENT)! It is time for your daily check-in. How are you feeling today?', ''),
  (2, 1, 'Hello (PATIENT), welcome back. How are you feeling today?', ''),
  (3, 2, 'Great', ''),
  (4, 2, 'Okay', ''),
  (5, 2, 'Not so well', ''),
  (6, 3, 'Glad to hear it, (PATIENT)! Let''s record your blood glucose: set the time of your reading, enter its level and press Submit.', ''),
  (7, 4, 'All right. Let''s start with your blood glucose: set the time of your reading, enter its level and press Submit.', ''),
  (8, 5, 'I''m sorry you are not feeling well. If it gets worse, please call your physician at (PHYSICIANNUMBER). Press Continue when you are ready to record your blood glucose.', ''),
  (9, 6, 'At what time did you take your blood glucose reading?', ''),
  (10, 6, 'What was your blood glucose level, in mg/dL?', ''),
  (11, 7, 'Thank you, your reading is saved. Have you taken your diabetes medication today?', ''),
  (12, 8, 'Thank you, your reading is saved. Your recent readings taken at (TIMES)were below 100 mg/dL. Did you eat something after those readings?', ''),
  (13, 9, 'Yes, I have taken it', ''),
  (14, 9, 'Not yet', ''),
  (15, 10, 'Yes, I had a snack', ''),
  (16, 10, 'No, I did not', ''),
  (17, 11, 'Well done. Taking your medication as prescribed helps keep your blood glucose steady.', ''),
  (18, 12, 'Please take it as your physician prescribed. If you have questions about it, call (PHYSICIANNUMBER).', ''),
  (19, 13, 'Good. A small snack after a low reading helps your body recover.', ''),
  (20, 14, 'When a reading is below 100, eat or drink something with sugar and check again after 15 minutes. If low readings keep happening, call your physician at (PHYSICIANNUMBER).', ''),
  (21, 15, 'How many steps did your pedometer count yesterday?', ''),
  (22, 15, 'Please enter yesterday''s step count from your pedometer.', ''),
  (23, 16, 'Excellent, (PATIENT)! 10000 steps or more is a great day. Would you like a tip for tomorrow?', ''),
  (24, 17, 'Thank you. Every step counts, and 10000 steps a day is a good goal to work toward. Would you like a tip for tomorrow?', ''),
  (25, 18, 'Yes, please', ''),
  (26, 18, 'No, thank you', ''),
  (27, 19, 'Tip: a ten-minute walk after each meal helps lower your blood glucose and adds steps to your day.', ''),
  (28, 19, 'Tip: take the stairs instead of the lift, and park a little further from the door.', ''),
  (29, 20, 'That''s all for today, (PATIENT). Thank you, and see you tomorrow!', ''),
  (30, 20, 'We are done for today, (PATIENT). Take care, and talk to you tomorrow!', ''),
  (31, 21, 'Hello, I am Ivola, your diabetes coach. What is your name?', ''),
  (32, 21, 'What name would you like me to call you?', ''),
  (33, 22, 'Nice to meet you, (PATIENT)! Press Continue.', ''),
  (34, 23, '(PATIENT), please enter your physician''s phone number, so that I can remind you whom to call.', ''),
  (35, 24, 'Thank you. Your physician''s number (PHYSICIANNUMBER) is saved. Press Continue to start your first check-in.', ''),
  (36, 25, 'Let''s record your blood glucose: set the time of your reading, enter its level and press Submit.', '');

-- The speech script of every message: its text spoken by the face.
UPDATE MESSAGE SET SCRIPT =
  '<par system-language="english"><speech channel="ivola">' || TEXT || '</speech></par>';

INSERT INTO MESSAGE_LINK (ID, PARENT, CHILD) VALUES
  (1, 1, 2),
  (2, 2, 2),
  (3, 3, 3),
  (4, 4, 4),
  (5, 5, 5),
  (6, 6, 6),
  (7, 7, 6),
  (8, 8, 25),
  (9, 9, 8),
  (10, 10, 7),
  (11, 11, 9),
  (12, 12, 10),
  (13, 13, 11),
  (14, 14, 12),
  (15, 15, 13),
  (16, 16, 14),
  (17, 17, 15),
  (18, 18, 15),
  (19, 19, 15),
  (20, 20, 15),
  (21, 23, 18),
  (22, 24, 18),
  (23, 25, 19),
  (24, 26, 20),
  (25, 27, 20),
  (26, 28, 20),
  (27, 31, 22),
  (28, 32, 22),
  (29, 33, 23),
  (30, 34, 24),
  (31, 35, 1),
  (32, 36, 6);

INSERT INTO CONFIGURATION (ID, KEY, VALUE) VALUES
  (1, 'PATIENT_NAME', ''),
  (2, 'PHYSICIAN_NUMBER', '');

-- The first start asks for the patient's name.
INSERT INTO CURRENT_STATE (INPROGRESS, RUN_STARTUP_SCRIPT, CURRENT_MESSAGE_ID) VALUES (0, 1, 31);

COMMIT;
