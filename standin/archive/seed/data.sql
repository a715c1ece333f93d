-- The sample archive: six folders of a small cartage and claims business (all invented), a
-- dozen documents of text, images and PDF, with annotations and overlays on some.

INSERT INTO archive_info (key, value) VALUES
    ('format', 'quvwapi stand-in archive'),
    ('version', '1');

INSERT INTO folder (folder_id, token, created, description, user_data, security, folder_type, changed) VALUES
    ('F-1001', '2023-06-01-09.15.00.000001', '2023-06-01', 'Harlow & Finch Cartage, customer account', 'account desk 3', 'A1', 1, '2024-03-20-10.00.00.000000'),
    ('F-1002', '2024-02-05-14.02.11.000002', '2024-02-05', 'Meridian Bakery, customer account', 'account desk 1', 'A1', 1, '2024-03-01-08.30.00.000000'),
    ('F-1003', '2024-01-09-11.45.30.000003', '2024-01-09', 'Oakfield Surveyors, customer account', 'account desk 2', 'A2', 1, '2024-04-03-16.20.00.000000'),
    ('F-2001', '2024-03-11-07.10.05.000004', '2024-03-11', 'Claim 2024-0091, water damage', 'assessor: R. Quayle', 'C1', 2, '2024-03-15-12.00.00.000000'),
    ('F-2002', '2024-04-02-09.00.00.000005', '2024-04-02', 'Claim 2024-0107, broken window', 'assessor: M. Okoro', 'C1', 2, '2024-04-05-09.30.00.000000'),
    ('F-3001', '2024-04-08-08.00.00.000006', '2024-04-08', 'Intake, not yet filed', '', 'I0', 3, '2024-04-08-08.00.00.000000');

INSERT INTO folder_index (folder_id, index_id, value) VALUES
    ('F-1001', 'CUST', '10482'), ('F-1001', 'REGN', 'NORTH'), ('F-1001', 'YEAR', '2023'),
    ('F-1002', 'CUST', '10517'), ('F-1002', 'REGN', 'NORTH'), ('F-1002', 'YEAR', '2024'),
    ('F-1003', 'CUST', '10533'), ('F-1003', 'REGN', 'SOUTH'), ('F-1003', 'YEAR', '2024'),
    ('F-2001', 'CASE', '2024-0091'), ('F-2001', 'CUST', '10482'), ('F-2001', 'REGN', 'NORTH'), ('F-2001', 'YEAR', '2024'),
    ('F-2002', 'CASE', '2024-0107'), ('F-2002', 'CUST', '10533'), ('F-2002', 'REGN', 'SOUTH'), ('F-2002', 'YEAR', '2024'),
    ('F-3001', 'REGN', 'EAST'), ('F-3001', 'YEAR', '2024');

-- Document classes: 1 letter, 2 invoice, 3 scan or photo, 4 form, 5 report, 6 claim notice,
-- 7 quote.
INSERT INTO document (doc_id, folder_id, name, defined_name, collection, doc_class, received, user_status, user_date, pages, file_date, description, form_number, user_data, store_site, security, changed) VALUES
    ('QD00000001', 'F-1001', 'Welcome letter', 'WELCOME-10482', 'LETTERS', 1, '2023-06-01', 'OK', '', 1, '2023-06-01', 'Letter sent when the account was opened', '', '', 'S1', 'A1', '2023-06-01-09.20.00.000000'),
    ('QD00000002', 'F-1001', 'Invoice 2023-0412', 'INV-2023-0412', 'INVOICES', 2, '2023-11-20', 'PD', '2023-12-20', 1, '2023-11-20', 'Pallet collection, November', 'INV-A', '', 'S1', 'A1', '2023-11-20-15.00.00.000000'),
    ('QD00000003', 'F-1001', 'Delivery receipt 2023-11-18', NULL, 'SCANS', 3, '2023-11-21', 'OK', '', 1, '2023-11-18', 'Signed receipt, scanned', '', 'scanner 2', 'S1', 'A1', '2023-11-21-09.05.00.000000'),
    ('QD00000004', 'F-1002', 'Account opening form', 'FORM-10517', 'FORMS', 4, '2024-02-05', 'OK', '', 1, '2024-02-05', 'Signed opening form', 'AOF-3', '', 'S1', 'A1', '2024-02-05-14.10.00.000000'),
    ('QD00000005', 'F-1002', 'Invoice 2024-0031', 'INV-2024-0031', 'INVOICES', 2, '2024-02-28', 'OP', '2024-03-29', 1, '2024-02-28', 'Flour deliveries, February', 'INV-A', '', 'S1', 'A1', '2024-02-28-17.45.00.000000'),
    ('QD00000006', 'F-1003', 'Survey report summary', NULL, 'REPORTS', 5, '2024-01-15', 'OK', '', 1, '2024-01-12', 'Summary of the January survey', '', '', 'S2', 'A2', '2024-01-15-10.00.00.000000'),
    ('QD00000007', 'F-1003', 'Site photo, north gable', NULL, 'SCANS', 3, '2024-01-15', 'OK', '', 1, '2024-01-11', 'Photo taken during the survey', '', 'camera 1', 'S2', 'A2', '2024-01-15-10.05.00.000000'),
    ('QD00000008', 'F-2001', 'Claim notice 2024-0091', 'CLAIM-2024-0091', 'CLAIMS', 6, '2024-03-11', 'NW', '', 1, '2024-03-11', 'Notice of water damage', 'CN-1', '', 'S1', 'C1', '2024-03-11-07.15.00.000000'),
    ('QD00000009', 'F-2001', 'Damage photo, kitchen ceiling', NULL, 'SCANS', 3, '2024-03-12', 'OK', '', 1, '2024-03-11', 'Photo sent with the claim', '', 'mobile upload', 'S1', 'C1', '2024-03-12-08.00.00.000000'),
    ('QD00000010', 'F-2001', 'Assessor report 2024-0091', 'ASSESS-2024-0091', 'REPORTS', 5, '2024-03-14', 'OK', '', 1, '2024-03-14', 'Assessment of the water damage', '', '', 'S1', 'C1', '2024-03-15-12.00.00.000000'),
    ('QD00000011', 'F-2002', 'Claim notice 2024-0107', 'CLAIM-2024-0107', 'CLAIMS', 6, '2024-04-02', 'NW', '', 1, '2024-04-02', 'Notice of a broken window', 'CN-1', '', 'S2', 'C1', '2024-04-02-09.05.00.000000'),
    ('QD00000012', 'F-2002', 'Repair quote 2024-0107', 'QUOTE-2024-0107', 'QUOTES', 7, '2024-04-05', 'OP', '2024-05-05', 1, '2024-04-04', 'Glazier quote for the window', 'QT-2', '', 'S2', 'C1', '2024-04-05-09.30.00.000000');

-- Content and overlays come from the bundled files named in `seed`.
INSERT INTO part (doc_id, kind, seq, seed) VALUES
    ('QD00000001', 0, 0, 'welcome-letter.txt'),
    ('QD00000002', 0, 0, 'invoice-2023-0412.txt'),
    ('QD00000002', 3, 0, 'overlay-form.png'),
    ('QD00000003', 0, 0, 'receipt.png'),
    ('QD00000004', 0, 0, 'account-form.pdf'),
    ('QD00000004', 3, 0, 'overlay-form.png'),
    ('QD00000005', 0, 0, 'invoice-2024-0031.txt'),
    ('QD00000005', 3, 0, 'overlay-form.png'),
    ('QD00000006', 0, 0, 'survey-summary.pdf'),
    ('QD00000007', 0, 0, 'site-photo.png'),
    ('QD00000008', 0, 0, 'claim-2024-0091.txt'),
    ('QD00000009', 0, 0, 'damage-photo.png'),
    ('QD00000009', 3, 0, 'overlay-grid.png'),
    ('QD00000010', 0, 0, 'assessor-report.pdf'),
    ('QD00000011', 0, 0, 'claim-2024-0107.txt'),
    ('QD00000012', 0, 0, 'quote-2024-0107.txt'),
    ('QD00000012', 3, 0, 'overlay-form.png'),
    ('QD00000012', 3, 1, 'overlay-grid.png');

-- Annotations: the index part lists the notes (one line each: number, page, position, and the
-- byte range of its text in the object part), the object part holds their texts.
INSERT INTO part (doc_id, kind, seq, bytes) VALUES
    ('QD00000001', 1, 0, CAST('note 1 page 1 at 40,60 text 0+28' || char(10) AS BLOB)),
    ('QD00000001', 2, 0, CAST('Checked against the contract' AS BLOB)),
    ('QD00000003', 1, 0, CAST('note 1 page 1 at 12,30 text 0+23' || char(10) || 'note 2 page 1 at 12,36 text 23+18' || char(10) AS BLOB)),
    ('QD00000003', 2, 0, CAST('Signature matches file.Two pallets short.' AS BLOB)),
    ('QD00000004', 1, 0, CAST('note 1 page 1 at 56,700 text 0+29' || char(10) AS BLOB)),
    ('QD00000004', 2, 0, CAST('Identity seen at the counter.' AS BLOB)),
    ('QD00000007', 1, 0, CAST('note 1 page 1 at 20,8 text 0+27' || char(10) AS BLOB)),
    ('QD00000007', 2, 0, CAST('Slipped tile, see finding 2' AS BLOB)),
    ('QD00000008', 1, 0, CAST('note 1 page 1 at 0,0 text 0+31' || char(10) AS BLOB)),
    ('QD00000008', 2, 0, CAST('Policy in force on the day: yes' AS BLOB)),
    ('QD00000009', 1, 0, CAST('note 1 page 1 at 16,18 text 0+25' || char(10) AS BLOB)),
    ('QD00000009', 2, 0, CAST('Stain about 45 cm across.' AS BLOB)),
    ('QD00000010', 1, 0, CAST('note 1 page 1 at 56,720 text 0+20' || char(10) AS BLOB)),
    ('QD00000010', 2, 0, CAST('Approved for repair.' AS BLOB));

INSERT INTO counter (name, next) VALUES ('document', 13);

-- Session handles start above 1000, so that one is not taken for a count.
INSERT INTO sqlite_sequence (name, seq) VALUES ('session', 1000);
