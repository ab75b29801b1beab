/*
 * Creates and seeds the tables of a vault database and of the catalogue, and hands out ids from
 * the counters table. Both installers take the same path: run the table statements, compare the
 * highest stored version with the built-in one, and record the new version last. The id functions
 * need the counter rows that installVaultSchema inserts, so a vault must be installed before ids
 * are taken from it. The statements use IF NOT EXISTS, so a column added to one of them does not
 * reach a database that already has the table.
 */
#include "outside/querion/schema.h"

#include "outside/querion/db.h"

#include "platform/hresult_codes.h"

#include <QDateTime>
#include <QSet>
#include <QStringList>
#include <QUuid>

namespace querion {
namespace {

// One text per statement; the same on SQLite and PostgreSQL (BIGINT, TEXT,
// DOUBLE PRECISION; ids come from the counters table, not from the engine).
const char *const kVaultTables[] = {
    "CREATE TABLE IF NOT EXISTS schema_version (version BIGINT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS counters (name TEXT PRIMARY KEY, next_id BIGINT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS sysinfo (id BIGINT PRIMARY KEY, db_version BIGINT, revision BIGINT,"
    " required_client TEXT, vault_guid TEXT, date_style BIGINT, lock_flag BIGINT, lock_session TEXT,"
    " vault_type BIGINT, indexed BIGINT, index_server TEXT, indexing_type BIGINT, archive_root TEXT,"
    " index_link BIGINT, get_logging BIGINT, get_logging_refresh BIGINT, login_logging BIGINT)",
    "CREATE TABLE IF NOT EXISTS update_history (upgrade_no BIGINT, name TEXT, major BIGINT, minor BIGINT,"
    " started DOUBLE PRECISION, completed DOUBLE PRECISION, description TEXT)",
    "CREATE TABLE IF NOT EXISTS history (id BIGINT PRIMARY KEY, object_kind BIGINT, object_id BIGINT, name TEXT,"
    " changed DOUBLE PRECISION, change_kind BIGINT, user_id BIGINT, user_name TEXT, text TEXT)",
    "CREATE INDEX IF NOT EXISTS history_obj ON history (object_kind, object_id)",
    "CREATE TABLE IF NOT EXISTS users (id BIGINT PRIMARY KEY, login TEXT NOT NULL, login_key TEXT NOT NULL,"
    " active BIGINT NOT NULL, deleted_login TEXT,"
    " full_name TEXT, initials TEXT, user_data TEXT, user_data2 TEXT, user_data3 TEXT, email TEXT, email2 TEXT,"
    " email3 TEXT, first_name TEXT, last_name TEXT, middle_name TEXT, name_prefix TEXT, name_suffix TEXT,"
    " title TEXT, department TEXT, telephone TEXT, mobile TEXT, home_phone TEXT, company TEXT,"
    " office_location TEXT, office_address TEXT, zip_code TEXT, city TEXT, state TEXT, country TEXT,"
    " upn TEXT, domain TEXT, user_type BIGINT, picture_name TEXT, picture_file_id BIGINT,"
    " picture_date DOUBLE PRECISION, picture_manual BIGINT, pending_change BIGINT)",
    "CREATE UNIQUE INDEX IF NOT EXISTS users_login ON users (login_key)",
    "CREATE TABLE IF NOT EXISTS user_settings (user_id BIGINT, var BIGINT, text TEXT, PRIMARY KEY (user_id, var))",
    "CREATE TABLE IF NOT EXISTS groups_ (id BIGINT PRIMARY KEY, name TEXT NOT NULL, name_key TEXT NOT NULL,"
    " description TEXT, auto_add BIGINT, type BIGINT, original_name TEXT)",
    "CREATE UNIQUE INDEX IF NOT EXISTS groups_name ON groups_ (name_key)",
    "CREATE TABLE IF NOT EXISTS memberships (user_id BIGINT, group_id BIGINT, folder_id BIGINT, kind BIGINT,"
    " member_flag BIGINT, flag BIGINT, PRIMARY KEY (user_id, group_id, folder_id))",
    "CREATE INDEX IF NOT EXISTS memberships_group ON memberships (group_id)",
    "CREATE TABLE IF NOT EXISTS agent_system_rights (agent_kind BIGINT, agent_id BIGINT, seq BIGINT, right_value "
    "BIGINT)",
    "CREATE INDEX IF NOT EXISTS asr_agent ON agent_system_rights (agent_kind, agent_id)",
    "CREATE TABLE IF NOT EXISTS agent_folder_rights (agent_kind BIGINT, agent_id BIGINT, folder_id BIGINT, mask "
    "BIGINT)",
    "CREATE INDEX IF NOT EXISTS afr_agent ON agent_folder_rights (agent_kind, agent_id)",
    "CREATE INDEX IF NOT EXISTS afr_folder ON agent_folder_rights (folder_id)",
    "CREATE TABLE IF NOT EXISTS agent_folder_options (agent_kind BIGINT, agent_id BIGINT, folder_id BIGINT,"
    " option_kind BIGINT, bits BIGINT)",
    "CREATE INDEX IF NOT EXISTS afo_agent ON agent_folder_options (agent_kind, agent_id)",
    "CREATE TABLE IF NOT EXISTS agent_state_rights (agent_kind BIGINT, agent_id BIGINT, workflow_id BIGINT,"
    " state_name TEXT, mask BIGINT)",
    "CREATE INDEX IF NOT EXISTS astr_agent ON agent_state_rights (agent_kind, agent_id)",
    "CREATE TABLE IF NOT EXISTS agent_transition_rights (agent_kind BIGINT, agent_id BIGINT, workflow_id BIGINT,"
    " transition_id BIGINT, mask BIGINT)",
    "CREATE INDEX IF NOT EXISTS atr_agent ON agent_transition_rights (agent_kind, agent_id)",
    "CREATE TABLE IF NOT EXISTS agent_object_rights (agent_kind BIGINT, agent_id BIGINT, object_kind BIGINT,"
    " object_id BIGINT, name TEXT, type BIGINT, flags BIGINT)",
    "CREATE INDEX IF NOT EXISTS aor_agent ON agent_object_rights (agent_kind, agent_id)",
    "CREATE TABLE IF NOT EXISTS agent_column_sets (agent_kind BIGINT, agent_id BIGINT, set_id BIGINT, is_default "
    "BIGINT)",
    "CREATE INDEX IF NOT EXISTS acs_agent ON agent_column_sets (agent_kind, agent_id)",
    "CREATE TABLE IF NOT EXISTS agent_block_warnings (agent_kind BIGINT, agent_id BIGINT, seq BIGINT, status BIGINT,"
    " node_type BIGINT)",
    "CREATE INDEX IF NOT EXISTS abw_agent ON agent_block_warnings (agent_kind, agent_id)",
    "CREATE TABLE IF NOT EXISTS default_file_groups (user_id BIGINT, seq BIGINT, group_id BIGINT)",
    "CREATE TABLE IF NOT EXISTS user_menus (user_id BIGINT, seq BIGINT, menu_id BIGINT, command_id BIGINT,"
    " position BIGINT, submenu_id BIGINT, fifth BIGINT)",
    "CREATE TABLE IF NOT EXISTS menu_template (seq BIGINT, menu_id BIGINT, command_id BIGINT, position BIGINT,"
    " submenu_id BIGINT, fifth BIGINT)",
    "CREATE TABLE IF NOT EXISTS ad_settings (key_no BIGINT PRIMARY KEY, text TEXT)",
    "CREATE TABLE IF NOT EXISTS ad_property_mapping (position BIGINT, property TEXT, default_attribute TEXT,"
    " mapped_attribute TEXT)",
    "CREATE TABLE IF NOT EXISTS folders (id BIGINT PRIMARY KEY, parent_id BIGINT, name TEXT NOT NULL,"
    " name_key TEXT NOT NULL, kind BIGINT)",
    "CREATE UNIQUE INDEX IF NOT EXISTS folders_name ON folders (parent_id, name_key)",
    "CREATE TABLE IF NOT EXISTS system_files (id BIGINT PRIMARY KEY, type BIGINT, name TEXT, name_key TEXT,"
    " size BIGINT, state BIGINT, registered_by BIGINT, registered DOUBLE PRECISION)",
    "CREATE TABLE IF NOT EXISTS login_log (id BIGINT PRIMARY KEY, login_time DOUBLE PRECISION,"
    " logout_time DOUBLE PRECISION, application BIGINT, computer TEXT, user_id BIGINT, ip TEXT, process TEXT,"
    " logout_details TEXT, session_id TEXT)",
    "CREATE TABLE IF NOT EXISTS archive_servers (id BIGINT PRIMARY KEY, name TEXT, port BIGINT, root_folder TEXT,"
    " vault_name TEXT)",
    "CREATE TABLE IF NOT EXISTS ad_sync (id BIGINT PRIMARY KEY, running BIGINT, server TEXT)",
    // Replication between the vault's archive servers: the on/off switch,
    // the sets with their folders, and the links with one schedule per set.
    "CREATE TABLE IF NOT EXISTS replication (id BIGINT PRIMARY KEY, initialised BIGINT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS replication_sets (id BIGINT PRIMARY KEY, position BIGINT, name TEXT)",
    "CREATE TABLE IF NOT EXISTS replication_set_folders (set_id BIGINT, position BIGINT, path TEXT)",
    "CREATE TABLE IF NOT EXISTS edges (id BIGINT PRIMARY KEY, target_id BIGINT, source_id BIGINT, speed BIGINT,"
    " source_address TEXT)",
    "CREATE TABLE IF NOT EXISTS edge_schedules (edge_id BIGINT, set_id BIGINT, position BIGINT, interval_text TEXT,"
    " options BIGINT, stop_after BIGINT)",
    "CREATE TABLE IF NOT EXISTS edge_schedule_states (edge_id BIGINT, set_id BIGINT, position BIGINT,"
    " state_id BIGINT)",
    "CREATE TABLE IF NOT EXISTS db_replicas (server TEXT PRIMARY KEY, members_text TEXT, max_lag_minutes BIGINT)",
    "CREATE TABLE IF NOT EXISTS db_replica_users (server TEXT, user_id BIGINT, name TEXT)",
    "CREATE TABLE IF NOT EXISTS db_replica_groups (server TEXT, group_id BIGINT, name TEXT)",
    // Workflows: the workflows, their states, transitions, links to states of
    // other workflows, transition conditions and roles.
    "CREATE TABLE IF NOT EXISTS workflows (id BIGINT PRIMARY KEY, name TEXT NOT NULL, name_key TEXT NOT NULL,"
    " description TEXT, guid TEXT, wf_cond_transition_id BIGINT, initial_state_id BIGINT, flags BIGINT)",
    "CREATE TABLE IF NOT EXISTS states (id BIGINT PRIMARY KEY, workflow_id BIGINT NOT NULL, name TEXT NOT NULL,"
    " name_key TEXT NOT NULL, icon_name TEXT, left_pos BIGINT, top_pos BIGINT, width BIGINT, height BIGINT,"
    " comment TEXT, rev_number_id BIGINT, ignore_previous BIGINT, rev_variable_id BIGINT, flags BIGINT)",
    "CREATE INDEX IF NOT EXISTS states_workflow ON states (workflow_id)",
    "CREATE TABLE IF NOT EXISTS transitions (id BIGINT PRIMARY KEY, workflow_id BIGINT NOT NULL, name TEXT NOT NULL,"
    " source_id BIGINT, destination_id BIGINT, width BIGINT, height BIGINT, description TEXT, kind BIGINT,"
    " middle_number BIGINT, condition_sql TEXT, authentication BIGINT, hide_sibling BIGINT,"
    " latest_overwrite BIGINT)",
    "CREATE INDEX IF NOT EXISTS transitions_workflow ON transitions (workflow_id)",
    "CREATE TABLE IF NOT EXISTS workflow_links (id BIGINT PRIMARY KEY, workflow_id BIGINT NOT NULL,"
    " target_workflow_id BIGINT, target_state_id BIGINT, workflow_name TEXT, state_name TEXT, x BIGINT, y BIGINT,"
    " width BIGINT, target_guid TEXT)",
    "CREATE INDEX IF NOT EXISTS workflow_links_target ON workflow_links (target_state_id)",
    "CREATE TABLE IF NOT EXISTS transition_conditions (id BIGINT PRIMARY KEY, transition_id BIGINT NOT NULL,"
    " cond_key BIGINT, third BIGINT, kind BIGINT, text1 TEXT, text2 TEXT, argument TEXT, eighth BIGINT,"
    " comparison BIGINT)",
    "CREATE INDEX IF NOT EXISTS transition_conditions_owner ON transition_conditions (transition_id)",
    "CREATE TABLE IF NOT EXISTS roles (id BIGINT PRIMARY KEY, name TEXT NOT NULL, name_key TEXT NOT NULL)",
    // The route of each transition (arrow nodes) and its links to roles.
    "CREATE TABLE IF NOT EXISTS transition_nodes (id BIGINT PRIMARY KEY, workflow_id BIGINT NOT NULL,"
    " transition_id BIGINT NOT NULL, number BIGINT, x BIGINT, y BIGINT)",
    "CREATE INDEX IF NOT EXISTS transition_nodes_workflow ON transition_nodes (workflow_id)",
    "CREATE TABLE IF NOT EXISTS transition_roles (workflow_id BIGINT NOT NULL, transition_id BIGINT NOT NULL,"
    " role_id BIGINT, required_users BIGINT)",
    "CREATE INDEX IF NOT EXISTS transition_roles_workflow ON transition_roles (workflow_id)",
    "CREATE TABLE IF NOT EXISTS transition_targets (transition_id BIGINT PRIMARY KEY, workflow_id BIGINT NOT NULL,"
    " source_state_name TEXT, target_state_name TEXT, target_workflow_name TEXT, target_guid TEXT)",
    "CREATE INDEX IF NOT EXISTS transition_targets_workflow ON transition_targets (workflow_id)",
    "CREATE INDEX IF NOT EXISTS astr_workflow ON agent_state_rights (workflow_id)",
    "CREATE INDEX IF NOT EXISTS atr_workflow ON agent_transition_rights (workflow_id)",
    "CREATE UNIQUE INDEX IF NOT EXISTS roles_name ON roles (name_key)",
    // Variables, revision numbers and components, document types and export
    // scripts (the names and ids the workflow editor resolves).
    "CREATE TABLE IF NOT EXISTS variables (id BIGINT PRIMARY KEY, name TEXT NOT NULL, name_key TEXT NOT NULL,"
    " type BIGINT NOT NULL, unique_flag BIGINT, mandatory BIGINT, third BIGINT, version_free BIGINT, fifth BIGINT,"
    " seq BIGINT)",
    "CREATE UNIQUE INDEX IF NOT EXISTS variables_name ON variables (name_key)",
    "CREATE TABLE IF NOT EXISTS rev_numbers (id BIGINT PRIMARY KEY, name TEXT NOT NULL, name_key TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS rev_components (id BIGINT PRIMARY KEY, name TEXT NOT NULL, name_key TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS doc_types (id BIGINT PRIMARY KEY, name TEXT NOT NULL, name_key TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS export_scripts (id BIGINT PRIMARY KEY, name TEXT NOT NULL, kind BIGINT)",
    // Tasks.
    "CREATE TABLE IF NOT EXISTS tasks (id BIGINT PRIMARY KEY, name TEXT NOT NULL, name_key TEXT NOT NULL,"
    " flags BIGINT)",
    // Vault content (files), read for usage answers.
    "CREATE TABLE IF NOT EXISTS documents (id BIGINT PRIMARY KEY, folder_id BIGINT, name TEXT NOT NULL,"
    " category_id BIGINT, state_id BIGINT, latest_version BIGINT, size BIGINT)",
    "CREATE INDEX IF NOT EXISTS documents_state ON documents (state_id)",
    // Variables (area H) beyond their names: id lists, attribute
    // definitions with extensions, and the time of the last change.
    "CREATE TABLE IF NOT EXISTS variable_links (variable_id BIGINT, seq BIGINT, value BIGINT)",
    "CREATE INDEX IF NOT EXISTS variable_links_var ON variable_links (variable_id)",
    "CREATE TABLE IF NOT EXISTS attribute_defs (id BIGINT PRIMARY KEY, variable_id BIGINT, seq BIGINT, name TEXT,"
    " second_name TEXT, flags BIGINT)",
    "CREATE INDEX IF NOT EXISTS attribute_defs_var ON attribute_defs (variable_id)",
    "CREATE TABLE IF NOT EXISTS attribute_extensions (attribute_id BIGINT, seq BIGINT, extension TEXT)",
    "CREATE INDEX IF NOT EXISTS attribute_extensions_attr ON attribute_extensions (attribute_id)",
    "CREATE TABLE IF NOT EXISTS variable_change (id BIGINT PRIMARY KEY, changed DOUBLE PRECISION)",
    // Serial-number generators (area H).
    "CREATE TABLE IF NOT EXISTS serial_generators (id BIGINT PRIMARY KEY, name TEXT NOT NULL,"
    " name_key TEXT NOT NULL, type BIGINT, data TEXT, counter BIGINT)",
    // Cards (area G): the card's information, its layout as the stream of
    // records the card editor saved, the control and serial-number records,
    // default values, users and groups of search cards, result columns.
    "CREATE TABLE IF NOT EXISTS cards (id BIGINT PRIMARY KEY, folder_id BIGINT, name TEXT NOT NULL,"
    " name_key TEXT NOT NULL, type BIGINT, extensions TEXT, web_view BIGINT, width BIGINT, height BIGINT,"
    " result_type BIGINT, result_column_set BIGINT, resizable BIGINT, design_date DOUBLE PRECISION, text1 TEXT,"
    " text2 TEXT)",
    "CREATE INDEX IF NOT EXISTS cards_name ON cards (name_key, type)",
    "CREATE TABLE IF NOT EXISTS card_layout_records (card_id BIGINT, seq BIGINT, slot BIGINT, record TEXT)", // base64
                                                                                                             // of the
                                                                                                             // record
    "CREATE INDEX IF NOT EXISTS card_layout_records_card ON card_layout_records (card_id, seq)",
    "CREATE TABLE IF NOT EXISTS card_controls (card_id BIGINT, record_number BIGINT, configurations TEXT)",
    "CREATE INDEX IF NOT EXISTS card_controls_card ON card_controls (card_id)",
    "CREATE TABLE IF NOT EXISTS card_serial_numbers (card_id BIGINT, record_number BIGINT, name TEXT)",
    "CREATE TABLE IF NOT EXISTS card_default_values (card_id BIGINT, seq BIGINT, variable_id BIGINT, value TEXT,"
    " variable_type BIGINT, text TEXT)",
    "CREATE TABLE IF NOT EXISTS card_users (card_id BIGINT, seq BIGINT, user_id BIGINT)",
    "CREATE TABLE IF NOT EXISTS card_groups (card_id BIGINT, seq BIGINT, group_id BIGINT)",
    "CREATE TABLE IF NOT EXISTS card_column_sets (card_id BIGINT, seq BIGINT, variable_id BIGINT, preferred BIGINT)",
    // The folder a card was in at each event of its history (the event
    // itself is a row of the history table).
    "CREATE TABLE IF NOT EXISTS card_history (history_id BIGINT PRIMARY KEY, folder_id BIGINT)",
    // Vault content the administration only reads (area J): the values files
    // hold per variable.
    "CREATE TABLE IF NOT EXISTS document_values (document_id BIGINT, variable_id BIGINT, value_text TEXT)",
    "CREATE INDEX IF NOT EXISTS document_values_var ON document_values (variable_id)",
    // File types of the vault (area H): extension, flags and the drawing
    // extensions of a model type.
    "CREATE TABLE IF NOT EXISTS file_types (id BIGINT PRIMARY KEY, extension TEXT NOT NULL, extension_key TEXT NOT "
    "NULL,"
    " flags BIGINT, drawings TEXT)",
    // Texts of workflow notifications, one set per language of a new vault.
    "CREATE TABLE IF NOT EXISTS notification_templates (id BIGINT PRIMARY KEY, kind BIGINT, subject TEXT, body TEXT)",
    // Tasks and add-ins (area I): the members of a task beyond its name and
    // flags, its lists, its instances, the computers whose task host serves
    // an add-in, and the add-ins with their files and commands.
    "CREATE TABLE IF NOT EXISTS task_details (task_id BIGINT PRIMARY KEY, guid TEXT, addin_name TEXT, card_name TEXT,"
    " run_as_user TEXT, run_as_password TEXT, retries BIGINT, timeout_minutes BIGINT, max_resends BIGINT,"
    " resend_minutes BIGINT, comment TEXT, reserved0 BIGINT, reserved1 BIGINT)",
    "CREATE TABLE IF NOT EXISTS task_notifications (task_id BIGINT, kind BIGINT, notify_id BIGINT, subject TEXT,"
    " text TEXT, PRIMARY KEY (task_id, kind))",
    "CREATE TABLE IF NOT EXISTS task_agents (task_id BIGINT, list_kind BIGINT, seq BIGINT, agent_kind BIGINT,"
    " agent_id BIGINT)",
    "CREATE INDEX IF NOT EXISTS task_agents_task ON task_agents (task_id)",
    "CREATE TABLE IF NOT EXISTS task_hosts (task_id BIGINT, seq BIGINT, host_id BIGINT, host_flag BIGINT)",
    "CREATE INDEX IF NOT EXISTS task_hosts_task ON task_hosts (task_id)",
    "CREATE TABLE IF NOT EXISTS task_schedules (task_id BIGINT, seq BIGINT, reserved0 BIGINT, once BIGINT,"
    " start_date DOUBLE PRECISION, end_date DOUBLE PRECISION, interval_minutes BIGINT, reserved1 BIGINT)",
    "CREATE INDEX IF NOT EXISTS task_schedules_task ON task_schedules (task_id)",
    "CREATE TABLE IF NOT EXISTS task_menus (task_id BIGINT, seq BIGINT, cmd_id BIGINT, menu_text TEXT,"
    " cmd_flags BIGINT, status_text TEXT)",
    "CREATE INDEX IF NOT EXISTS task_menus_task ON task_menus (task_id)",
    "CREATE TABLE IF NOT EXISTS task_vars (owner_kind BIGINT, owner_id BIGINT, seq BIGINT, var_id BIGINT, name TEXT,"
    " value_type BIGINT, value_text TEXT)",
    "CREATE INDEX IF NOT EXISTS task_vars_owner ON task_vars (owner_kind, owner_id)",
    "CREATE TABLE IF NOT EXISTS task_selections (owner_kind BIGINT, owner_id BIGINT, seq BIGINT, sel_kind BIGINT,"
    " value1 BIGINT, value2 BIGINT, value3 BIGINT, reserved_text TEXT, reserved BIGINT, sel_path TEXT)",
    "CREATE INDEX IF NOT EXISTS task_selections_owner ON task_selections (owner_kind, owner_id)",
    "CREATE TABLE IF NOT EXISTS task_instances (id BIGINT PRIMARY KEY, guid TEXT, task_id BIGINT, host_id BIGINT,"
    " start_time DOUBLE PRECISION, end_time DOUBLE PRECISION, status BIGINT, attempt BIGINT, progress BIGINT,"
    " progress_max BIGINT, error_code BIGINT, error_text TEXT, instance_text TEXT, started_by TEXT,"
    " started_from TEXT, executed_as TEXT, requested_status BIGINT)",
    "CREATE INDEX IF NOT EXISTS task_instances_task ON task_instances (task_id)",
    "CREATE TABLE IF NOT EXISTS reactor_hosts (id BIGINT PRIMARY KEY, computer TEXT NOT NULL, computer_key TEXT NOT"
    " NULL, addin_id BIGINT)",
    "CREATE INDEX IF NOT EXISTS reactor_hosts_addin ON reactor_hosts (addin_id)",
    "CREATE TABLE IF NOT EXISTS addins (id BIGINT PRIMARY KEY, class_id TEXT, version BIGINT, package_file_id BIGINT,"
    " package_name TEXT, package_key TEXT, reserved BIGINT, name TEXT, company TEXT, required_minor BIGINT,"
    " required_major BIGINT, description TEXT, version_supported BIGINT, package_sha256 TEXT)",
    "CREATE TABLE IF NOT EXISTS addin_files (addin_id BIGINT, seq BIGINT, flags BIGINT, name TEXT)",
    "CREATE INDEX IF NOT EXISTS addin_files_addin ON addin_files (addin_id)",
    "CREATE TABLE IF NOT EXISTS addin_commands (addin_id BIGINT, seq BIGINT, cmd_id BIGINT, menu_text TEXT,"
    " status_text TEXT)",
    "CREATE INDEX IF NOT EXISTS addin_commands_addin ON addin_commands (addin_id)",
    // Card lists (area H): the list with its SQL source and refresh, and its rows.
    "CREATE TABLE IF NOT EXISTS card_lists (id BIGINT PRIMARY KEY, name TEXT NOT NULL, name_key TEXT NOT NULL,"
    " type BIGINT, sql_command TEXT, sql_server TEXT, sql_database TEXT, sql_login TEXT, refresh_by_key BIGINT,"
    " refresh_minutes BIGINT, registry_key TEXT)",
    "CREATE UNIQUE INDEX IF NOT EXISTS card_lists_name ON card_lists (name_key)",
    "CREATE TABLE IF NOT EXISTS card_list_rows (list_id BIGINT, seq BIGINT, value TEXT, alias TEXT)",
    "CREATE INDEX IF NOT EXISTS card_list_rows_list ON card_list_rows (list_id)",
    // Document types (area H) beyond their names: the description and the
    // conditions that decide which files a type takes in.
    "CREATE TABLE IF NOT EXISTS doc_type_details (doc_type_id BIGINT PRIMARY KEY, description TEXT, further BIGINT)",
    "CREATE TABLE IF NOT EXISTS doc_type_conditions (doc_type_id BIGINT, seq BIGINT, v1 BIGINT, v2 BIGINT,"
    " v3 BIGINT, kind BIGINT, text1 TEXT, text2 TEXT, text3 TEXT, v8 BIGINT, v9 BIGINT)",
    "CREATE INDEX IF NOT EXISTS doc_type_conditions_type ON doc_type_conditions (doc_type_id)",
    "CREATE INDEX IF NOT EXISTS documents_category ON documents (category_id)",
    // Cold-storage schemas (area H) and the vault folders each covers.
    "CREATE TABLE IF NOT EXISTS cold_store_schemas (id BIGINT PRIMARY KEY, name TEXT NOT NULL, name_key TEXT NOT NULL,"
    " archive_server TEXT, method BIGINT, media_name TEXT, target_folder TEXT, schedule TEXT, versions_keep BIGINT,"
    " never_move_revisions BIGINT)",
    "CREATE UNIQUE INDEX IF NOT EXISTS cold_store_schemas_name ON cold_store_schemas (name_key)",
    "CREATE TABLE IF NOT EXISTS cold_store_folders (schema_id BIGINT, seq BIGINT, folder TEXT)",
    "CREATE INDEX IF NOT EXISTS cold_store_folders_schema ON cold_store_folders (schema_id)",
    // Column sets.
    "CREATE TABLE IF NOT EXISTS column_sets (id BIGINT PRIMARY KEY, name TEXT NOT NULL, name_key TEXT NOT NULL,"
    " second_text TEXT, kind BIGINT, bom_in_use BIGINT, bom_weldment BIGINT, bom_view BIGINT, bom_tree BIGINT,"
    " bom_selected_file BIGINT, bom_reference_version BIGINT, bom_derived BIGINT, sort_column BIGINT,"
    " sort_order BIGINT, search_card BIGINT, localize BIGINT)",
    "CREATE TABLE IF NOT EXISTS columns (set_id BIGINT, list_no BIGINT, seq BIGINT, position BIGINT,"
    " variable_id BIGINT, header TEXT, flags BIGINT, width BIGINT, kind BIGINT, lookup_mode BIGINT)",
    "CREATE INDEX IF NOT EXISTS columns_set ON columns (set_id)",
    "CREATE TABLE IF NOT EXISTS column_config_names (set_id BIGINT, list_no BIGINT, column_seq BIGINT, seq BIGINT,"
    " name TEXT)",
    "CREATE INDEX IF NOT EXISTS column_config_names_set ON column_config_names (set_id)",
    "CREATE TABLE IF NOT EXISTS column_set_rights (set_id BIGINT, seq BIGINT, agent_id BIGINT, name TEXT,"
    " is_user BIGINT, rights BIGINT)",
    "CREATE TABLE IF NOT EXISTS column_set_users (set_id BIGINT, entry_kind BIGINT, seq BIGINT, user_id BIGINT,"
    " preferred BIGINT)",
    "CREATE TABLE IF NOT EXISTS column_set_groups (set_id BIGINT, entry_kind BIGINT, seq BIGINT, group_id BIGINT,"
    " preferred BIGINT)",
    // Revision numbers' formats and components' settings and value lists.
    "CREATE TABLE IF NOT EXISTS rev_number_formats (rev_number_id BIGINT PRIMARY KEY, format TEXT)",
    "CREATE TABLE IF NOT EXISTS rev_component_defs (component_id BIGINT PRIMARY KEY, kind BIGINT, format TEXT,"
    " end_rule BIGINT, mail_user BIGINT, mail_group BIGINT, initial_value BIGINT)",
    "CREATE TABLE IF NOT EXISTS rev_component_values (component_id BIGINT, seq BIGINT, value TEXT)",
    "CREATE INDEX IF NOT EXISTS rev_component_values_component ON rev_component_values (component_id)",
    // Item settings (one row).
    "CREATE TABLE IF NOT EXISTS item_admin_info (id BIGINT PRIMARY KEY, descriptive_var_id BIGINT,"
    " item_id_var_id BIGINT, generator_id BIGINT, flag BIGINT)",
    // The values of list serial-number generators.
    "CREATE TABLE IF NOT EXISTS serial_values (generator_id BIGINT, seq BIGINT, value TEXT)",
    "CREATE INDEX IF NOT EXISTS serial_values_generator ON serial_values (generator_id)",
    // Message system.
    "CREATE TABLE IF NOT EXISTS mail_settings (id BIGINT PRIMARY KEY, enabled BIGINT, smtp_server TEXT, port BIGINT,"
    " security BIGINT, sender_address TEXT, sender_name TEXT, authenticate BIGINT, user_name TEXT,"
    " password_blob TEXT)",
    // File-access log of the archive servers.
    "CREATE TABLE IF NOT EXISTS get_log (id BIGINT PRIMARY KEY, server_key TEXT, flags BIGINT,"
    " access_time DOUBLE PRECISION, client_type BIGINT, dest_machine TEXT, dest_ip TEXT, reserved BIGINT,"
    " doc_name TEXT, doc_id BIGINT, doc_path TEXT, archive_server TEXT, version BIGINT, user_name TEXT)",
    "CREATE INDEX IF NOT EXISTS get_log_server ON get_log (server_key)",
    // Named dictionaries of vault-wide settings (key and value texts).
    "CREATE TABLE IF NOT EXISTS dictionaries (id BIGINT PRIMARY KEY, name TEXT NOT NULL, name_key TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS dictionary_values (dictionary_id BIGINT, entry_key TEXT, value TEXT,"
    " PRIMARY KEY (dictionary_id, entry_key))",
    // The rule on duplicate file names (one row) and the extensions it lists.
    "CREATE TABLE IF NOT EXISTS unique_name_rule (id BIGINT PRIMARY KEY, flags BIGINT)",
    "CREATE TABLE IF NOT EXISTS unique_name_extensions (extension_key TEXT PRIMARY KEY, extension TEXT)",
    // The roles a workflow holds with their members, the recipients of its
    // notifications and the revision-counter increments of its states and
    // transitions.
    "CREATE TABLE IF NOT EXISTS workflow_roles (workflow_id BIGINT NOT NULL, role_id BIGINT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS role_members (workflow_id BIGINT NOT NULL, role_id BIGINT NOT NULL, position BIGINT,"
    " name TEXT, second_name TEXT, user_id BIGINT, group_id BIGINT)",
    "CREATE INDEX IF NOT EXISTS role_members_workflow ON role_members (workflow_id)",
    "CREATE TABLE IF NOT EXISTS wf_notifications (id BIGINT PRIMARY KEY, workflow_id BIGINT NOT NULL,"
    " to_state_id BIGINT, from_state_id BIGINT, transition_id BIGINT, owner_id BIGINT, delay_days BIGINT,"
    " resend_days BIGINT, flags BIGINT, project_id BIGINT, user_id BIGINT, group_id BIGINT, variable_id BIGINT,"
    " condition_id BIGINT, text TEXT)",
    "CREATE INDEX IF NOT EXISTS wf_notifications_workflow ON wf_notifications (workflow_id)",
    "CREATE TABLE IF NOT EXISTS rev_increments (id BIGINT PRIMARY KEY, workflow_id BIGINT NOT NULL,"
    " component_id BIGINT, state_id BIGINT, transition_id BIGINT, increment BIGINT, value BIGINT)",
    "CREATE INDEX IF NOT EXISTS rev_increments_workflow ON rev_increments (workflow_id)",
    // The file versions of the vault's archive (kind 1 file, 2 image, 3
    // add-in, 4 user accounts) and the archive servers that hold a copy of
    // each.
    "CREATE TABLE IF NOT EXISTS archive_versions (kind BIGINT NOT NULL, file_id BIGINT NOT NULL,"
    " version BIGINT NOT NULL, folder_id BIGINT, name TEXT, deleted BIGINT, PRIMARY KEY (kind, file_id, version))",
    "CREATE TABLE IF NOT EXISTS archive_copies (kind BIGINT NOT NULL, file_id BIGINT NOT NULL,"
    " version BIGINT NOT NULL, server_id BIGINT NOT NULL, PRIMARY KEY (kind, file_id, version, server_id))",
    // The web API servers that serve the vault, by host.
    "CREATE TABLE IF NOT EXISTS web_api_servers (host_key TEXT PRIMARY KEY, host TEXT, port BIGINT, secure BIGINT)",
    // The last measured delay of each secondary database server's copy.
    "CREATE TABLE IF NOT EXISTS db_replica_delays (server TEXT PRIMARY KEY, delay_seconds BIGINT)",
    // The last start the archive server's scheduler took for each schedule
    // entry of a task.
    "CREATE TABLE IF NOT EXISTS task_schedule_starts (task_id BIGINT NOT NULL, entry BIGINT NOT NULL,"
    " last_start DOUBLE PRECISION NOT NULL, PRIMARY KEY (task_id, entry))",
    // The actions of workflow transitions and the file extensions each is
    // limited to.
    "CREATE TABLE IF NOT EXISTS wf_actions (id BIGINT PRIMARY KEY, workflow_id BIGINT NOT NULL, transition_id BIGINT,"
    " kind BIGINT, description TEXT, variable_id BIGINT, configuration TEXT, value TEXT, user_id BIGINT,"
    " group_id BIGINT, export_script_id BIGINT, has_message BIGINT, message TEXT, flags BIGINT, task_id BIGINT,"
    " override_approver_id BIGINT, approver_ids TEXT)",
    "CREATE INDEX IF NOT EXISTS wf_actions_workflow ON wf_actions (workflow_id)",
    "CREATE TABLE IF NOT EXISTS wf_action_extensions (workflow_id BIGINT NOT NULL, action_id BIGINT NOT NULL,"
    " position BIGINT, extension TEXT)",
    "CREATE INDEX IF NOT EXISTS wf_action_extensions_workflow ON wf_action_extensions (workflow_id)",
    // The conditions of conditional transition notifications: each carries
    // the condition id of the notifications it guards.
    "CREATE TABLE IF NOT EXISTS wf_notif_conditions (id BIGINT PRIMARY KEY, workflow_id BIGINT NOT NULL,"
    " transition_id BIGINT NOT NULL, condition_id BIGINT NOT NULL, cond_key BIGINT, third BIGINT, kind BIGINT,"
    " text1 TEXT, text2 TEXT, argument TEXT, eighth BIGINT, comparison BIGINT)",
    "CREATE INDEX IF NOT EXISTS wf_notif_conditions_workflow ON wf_notif_conditions (workflow_id)",
    // File templates, which users and groups may be granted.
    "CREATE TABLE IF NOT EXISTS file_templates (id BIGINT PRIMARY KEY, name TEXT NOT NULL, name_key TEXT NOT NULL)",
    // Vault content that transition conditions read: the comments of the
    // revisions of each version of a file (the highest seq is the latest),
    // and the object type of each file.
    "CREATE TABLE IF NOT EXISTS document_revisions (document_id BIGINT NOT NULL, version BIGINT NOT NULL,"
    " seq BIGINT NOT NULL, comment TEXT, PRIMARY KEY (document_id, version, seq))",
    "CREATE TABLE IF NOT EXISTS document_object_types (document_id BIGINT PRIMARY KEY, object_type_id BIGINT NOT NULL)",
};

// Counters of tables added after the first schema; created when missing on
// every installation so that vaults made earlier get them too.
const char *const kLaterCounters[] = {"workflows",
                                      "states",
                                      "transitions",
                                      "workflow_links",
                                      "transition_conditions",
                                      "roles",
                                      "variables",
                                      "rev_numbers",
                                      "rev_components",
                                      "doc_types",
                                      "export_scripts",
                                      "tasks",
                                      "documents",
                                      "transition_nodes",
                                      "task_instances",
                                      "reactor_hosts",
                                      "addins",
                                      "replication_sets",
                                      "edges",
                                      "card_lists",
                                      "cold_store_schemas",
                                      "column_sets",
                                      "serial_generators",
                                      "get_log",
                                      "wf_notifications",
                                      "rev_increments",
                                      "wf_actions",
                                      "wf_notif_conditions",
                                      "wf_notif_condition_groups"};

// Run in this order by installCatalogueSchema. The keys decide what may occur twice: a database
// name appears once in vaults, while vault_name has no key and may repeat. A login is identified
// by name_key, not by name, and database_access holds at most one row for a login and a database
// together. secondaries has no key, so the engine accepts the same pair of database and server
// more than once.
const char *const kCatalogueTables[] = {
    "CREATE TABLE IF NOT EXISTS catalogue_version (version BIGINT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS vaults (vault_name TEXT, database_name TEXT PRIMARY KEY, engine_edition BIGINT,"
    " removed BIGINT)",
    "CREATE TABLE IF NOT EXISTS logins (name TEXT NOT NULL, name_key TEXT PRIMARY KEY, password_hash TEXT NOT NULL,"
    " is_admin BIGINT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS database_access (login_key TEXT, database_name TEXT, is_owner BIGINT,"
    " PRIMARY KEY (login_key, database_name))",
    "CREATE TABLE IF NOT EXISTS sessions (id TEXT PRIMARY KEY, database_name TEXT, program TEXT, computer TEXT,"
    " os_user TEXT, pid BIGINT, vault_user_id BIGINT, started DOUBLE PRECISION, heartbeat DOUBLE PRECISION,"
    " killed BIGINT)",
    "CREATE TABLE IF NOT EXISTS secondaries (database_name TEXT, server TEXT)",
};

// Runs the statements one after another and stops at the first that fails, returning its HRESULT.
// The array order matters, since an index statement needs its table to exist already. No
// transaction is opened here; both callers wrap the call in inTransaction.
HRESULT runAll(Db &db, const char *const *sqls, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        HRESULT hr = db.exec(sqls[i]);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// Gives the current time as days with a fraction. 86400000 is the number of milliseconds in a day,
// and 25569 the number of days from 1899-12-30 to 1970-01-01. The clock counts in UTC, so the
// result is in UTC too: 43200000 ms, midday on 1970-01-01, gives 0.5 + 25569 = 25569.5. The
// division is done in double, so that the time of day survives as the fraction.
double nowOle()
{
    // OLE date: days since 1899-12-30.
    return double(QDateTime::currentMSecsSinceEpoch()) / 86400000.0 + 25569.0;
}

} // namespace

// Returns the vault statements as text in array order, tables and indexes mixed, without touching
// a database. A caller that runs the list must keep the order. It then has the tables but neither
// counters nor built-in rows, since installVaultSchema adds those with statements of its own.
QStringList vaultSchemaStatements()
{
    QStringList out;
    // fromLatin1 fits as long as the statements stay within ASCII. A character beyond that, in a
    // source file saved as UTF-8, would arrive as several wrong characters.
    for (const char *sql : kVaultTables)
        out.append(QString::fromLatin1(sql));
    return out;
}

// Brings a vault up to the present table list without running the whole list when nothing is
// missing. It reads the names of the existing tables once, compares them with the names cut out of
// kVaultTables, and at the first one not found hands over to installVaultSchema. With all tables
// present it costs one query and writes nothing. Only tables are compared, so a new index or
// counter that comes without a new table does not start the installer.
HRESULT addMissingVaultTables(Db &db)
{
    Rows rows;
    // SQLite lists its tables in sqlite_master, PostgreSQL in pg_tables. The type test leaves out
    // indexes, which sqlite_master holds as well. current_schema() limits the PostgreSQL answer to
    // the schema in which an unqualified CREATE TABLE puts its table, so a table of the same name
    // in another schema does not count as present.
    const char *tables = db.engine() == Engine::Sqlite
        ? "SELECT name FROM sqlite_master WHERE type = 'table'"
        : "SELECT tablename FROM pg_tables WHERE schemaname = current_schema()";
    HRESULT hr = db.exec(tables, {}, &rows);
    if (FAILED(hr))
        return hr;
    // Names are put in lower case on both sides of the comparison, so that a difference in case
    // alone does not make an existing table look missing and start the installer.
    QSet<QString> have;
    for (const Row &row : std::as_const(rows))
        have.insert(row.value(0).toString().toLower());
    // Must match the start of the table statements character for character, because the name is
    // read from what follows. A table statement that begins differently, say with a second blank
    // or without IF NOT EXISTS, would be skipped below just as the index statements are.
    const QLatin1String create("CREATE TABLE IF NOT EXISTS ");
    for (const char *sql : kVaultTables) {
        const QString statement = QString::fromLatin1(sql);
        if (!statement.startsWith(create))
            continue;
        // Takes the text after the prefix up to the first blank: "CREATE TABLE IF NOT EXISTS
        // groups_ (id BIGINT ..." gives "groups_". A blank must therefore stand between the table
        // name and the bracket. Written as "groups_(id", the name would be found in no database
        // and the installer would run on each call.
        const QString name = statement.mid(create.size()).section(QLatin1Char(' '), 0, 0).toLower();
        // One missing table settles it, since installVaultSchema runs the whole list and creates
        // the others that are missing as well. In a vault already at the current version it then
        // adds missing counters and stops before the built-in rows.
        if (!have.contains(name))
            return installVaultSchema(db);
    }
    return S_OK;
}

// Returns the highest version recorded in schema_version, or 0 when there is none. A failed query
// gives 0 too, for instance when the table does not exist. A result of 0 can thus mean a new
// database or one that could not be read, and a caller that must tell these apart has to run its
// own query.
int vaultSchemaVersion(Db &db)
{
    Rows rows;
    // MAX over an empty table still yields one row, whose value is NULL. The isEmpty test does not
    // catch that case; it passes on to toInt below, which turns NULL into 0.
    if (FAILED(db.exec("SELECT MAX(version) FROM schema_version", {}, &rows)) || rows.isEmpty())
        return 0;
    return rows.first().value(0).toInt();
}

// Takes one id from the named counter, whose row holds the next free id. A single UPDATE both
// advances the counter and reports the value it had, so two callers cannot get the same number, as
// they could with a SELECT followed by an UPDATE. Once committed, the id is used up even if the
// caller stores nothing under it, so gaps in the ids are normal.
HRESULT nextId(Db &db, const char *counter, qint64 &id)
{
    Rows rows;
    // RETURNING sees the row after the change, hence the - 1: with next_id at 3 the row becomes 4
    // and the caller gets 4 - 1 = 3. Both SQLite and PostgreSQL understand this clause, so no
    // separate text per engine is needed.
    HRESULT hr = db.exec("UPDATE counters SET next_id = next_id + 1 WHERE name = ? RETURNING next_id - 1",
                         {QString::fromLatin1(counter)}, &rows);
    if (FAILED(hr))
        return hr;
    // An UPDATE that matches no row still succeeds, so an unknown counter name shows only as an
    // empty result. It is reported as an error here and id keeps the value it had. A new table
    // whose ids are counted therefore needs its counter in one of the lists that
    // installVaultSchema inserts.
    if (rows.isEmpty())
        return E_VONK_DATABASE_ACCESS;
    id = rows.first().value(0).toLongLong();
    return S_OK;
}

// Reserves count consecutive ids with one statement. The caller may use first up to first + count
// - 1; no other caller receives a number from that block. With next_id at 3 and count 5 the row
// becomes 8 and first is 3, so the ids are 3 to 7, and the next caller starts at 8.
HRESULT nextIds(Db &db, const char *counter, qint64 count, qint64 &first)
{
    // A count of zero or less asks for nothing: the database is not touched, the counter name is
    // not checked and first is 0. A negative count must not reach the UPDATE, as it would move the
    // counter back and hand out ids a second time.
    if (count <= 0) {
        first = 0;
        return S_OK;
    }
    Rows rows;
    HRESULT hr = db.exec("UPDATE counters SET next_id = next_id + ? WHERE name = ? RETURNING next_id",
                         {count, QString::fromLatin1(counter)}, &rows);
    if (FAILED(hr))
        return hr;
    if (rows.isEmpty())
        return E_VONK_DATABASE_ACCESS;
    // The statement returns the first id after the block, so going back by count lands on its
    // start: 8 - 5 = 3.
    first = rows.first().value(0).toLongLong() - count;
    return S_OK;
}

// Reserves a block of ids from the named counter and one from the history counter, with a single
// statement when both are wanted. For example, with the counter at 10, history at 40, count 2 and
// historyCount 3, the rows become 12 and 43, first is 10 and firstHistory is 40. When both counts
// are positive, counter must not itself be "history": the one row would fill only first, and the
// call would end in E_VONK_DATABASE_ACCESS.
HRESULT reserveIds(Db &db, const char *counter, qint64 count, qint64 &first, qint64 &firstHistory, qint64 historyCount)
{
    // Both results are cleared first, so that a block nobody asked for reads as 0 after the early
    // returns below, which set only one of the two.
    first = 0;
    firstHistory = 0;
    // With no ids wanted from the named counter, only history moves. If historyCount is zero or
    // less as well, nextIds returns S_OK without running a statement, so a call that asks for
    // nothing succeeds.
    if (count <= 0)
        return nextIds(db, "history", historyCount, firstHistory);
    if (historyCount <= 0)
        return nextIds(db, counter, count, first);
    // The names are kept as QString because they are used twice: bound into the statement, and
    // compared with the names that come back from it.
    const QString name = QString::fromLatin1(counter);
    const QString history = QStringLiteral("history");
    Rows rows;
    // CASE picks the step for each row: the one whose name equals the first parameter goes up by
    // count, the other by historyCount. The casts give both numbers an explicit type; PostgreSQL
    // would otherwise take untyped parameters inside a CASE for text, which cannot be added to a
    // BIGINT. The values must follow the order of the question marks, which is why name appears
    // twice in the list.
    HRESULT hr = db.exec("UPDATE counters SET next_id = next_id + CASE WHEN name = ? THEN CAST(? AS BIGINT)"
                         " ELSE CAST(? AS BIGINT) END WHERE name IN (?, ?) RETURNING name, next_id",
                         {name, count, historyCount, name, history}, &rows);
    if (FAILED(hr))
        return hr;
    // The engine may return the two rows in either order, so each is recognised by its name and
    // ticked off. Reading them by position could swap the two blocks.
    bool haveFirst = false, haveHistory = false;
    for (const Row &r : std::as_const(rows)) {
        const QString which = r.value(0).toString();
        if (which == name) {
            first = r.value(1).toLongLong() - count;
            haveFirst = true;
        } else if (which == history) {
            firstHistory = r.value(1).toLongLong() - historyCount;
            haveHistory = true;
        }
    }
    // If one of the counters does not exist, the UPDATE still succeeds and moves the other one, so
    // the success of the statement alone does not show that both blocks were reserved. One of the
    // results may already be set when the error is returned, so they may be used only after S_OK.
    return haveFirst && haveHistory ? S_OK : E_VONK_DATABASE_ACCESS;
}

// Creates what a vault database lacks and seeds it. The version found decides how far it goes: a
// higher one than kVaultSchemaVersion is refused, an equal one gets only missing tables, indexes
// and later counters, and a lower one, including the 0 of a new database, goes on to the built-in
// rows and the version record. It may be run again on a finished vault, and addMissingVaultTables
// relies on that.
HRESULT installVaultSchema(Db &db)
{
    // All steps run inside one inTransaction call, and a failing step returns its HRESULT from the
    // lambda at once, so the steps after it do not run.
    return inTransaction(db, [&]() -> HRESULT {
        // The tables come first because the following steps read schema_version and write to
        // counters, sysinfo, users and folders, which do not exist yet in a new database.
        // std::size takes the count from the array, so a statement added to the list is run
        // without a change here.
        HRESULT hr = runAll(db, kVaultTables, std::size(kVaultTables));
        if (FAILED(hr))
            return hr;
        // In a new database schema_version was created just above and is still empty, so this
        // gives 0 and the full seeding follows.
        const int have = vaultSchemaVersion(db);
        // A higher number means that the vault was set up with a later schema than the one listed
        // here. It is turned away before counters or rows are added and before a lower version is
        // recorded beside the higher one.
        if (have > kVaultSchemaVersion)
            return E_VONK_VERSION_MISMATCH;
        // These counters are inserted before the test for an equal version, so that a vault
        // already at the current version receives the counter of a newly added table. Placed after
        // that test, they would reach only vaults with a lower version, and nextId would fail for
        // the new table in the others.
        for (const char *c : kLaterCounters) {
            // DO NOTHING keeps a counter that exists: it may have moved on, say to 57, and setting
            // it back to 3 would hand out ids that are in use. As a new counter starts at 3, ids 1
            // and 2 are never handed out from it.
            hr = db.exec("INSERT INTO counters (name, next_id) VALUES (?, 3) ON CONFLICT (name) DO NOTHING",
                         {QString::fromLatin1(c)});
            if (FAILED(hr))
                return hr;
        }
        // In a vault at the current version the built-in rows date from the earlier run. Without
        // this return, each further call would add another row to update_history and
        // schema_version, whose inserts below have no conflict clause.
        if (have == kVaultSchemaVersion)
            return S_OK;
        // First installation: counters, the system row, the built-in Admin
        // user (id 2), the vault root (folder 1) and the items folder.
        const char *counters[][2] = {{"users", "3"},           {"groups", "2"},  {"folders", "3"},
                                     {"system_files", "1"},    {"history", "1"}, {"login_log", "1"},
                                     {"archive_servers", "1"}, {"ad_sync", "1"}};
        // The start values keep clear of the rows inserted below with fixed ids: users starts at 3
        // because Admin has id 2, and folders at 3 because ids 1 and 2 are the root and the items
        // folder. A further built-in row in either table needs a higher start value. Callers of
        // nextId must pass the counter's name, which is "groups" although the table is called
        // groups_.
        for (auto &c : counters) {
            // Names and start values share one array of texts, so the number is converted here:
            // "3" becomes 3. A vault with a lower version also comes this way, and the conflict
            // clause leaves its counters where they stand.
            hr = db.exec("INSERT INTO counters (name, next_id) VALUES (?, ?) ON CONFLICT (name) DO NOTHING",
                         {QString::fromLatin1(c[0]), QString::fromLatin1(c[1]).toLongLong()});
            if (FAILED(hr))
                return hr;
        }
        // The row has the fixed id 1, by which the conflict clause recognises it. createUuid makes
        // a new GUID on each run that gets here, but when the row exists it is discarded, so a
        // vault keeps its GUID when a later version is installed. For the same reason db_version
        // and revision in an existing row are not changed by this statement. In a new vault
        // login_logging starts at 1 and get_logging at 0.
        hr = db.exec(
            "INSERT INTO sysinfo (id, db_version, revision, required_client, vault_guid, date_style, lock_flag,"
            " lock_session, vault_type, indexed, index_server, indexing_type, archive_root, index_link,"
            " get_logging, get_logging_refresh, login_logging)"
            " VALUES (1, ?, ?, '', ?, 120, 0, '', 0, 0, '', 0, '', 0, 0, 0, 1) ON CONFLICT (id) DO NOTHING",
            {qint64(kDbVersion), qint64(kDbRevision), QUuid::createUuid().toString(QUuid::WithBraces).toUpper()});
        if (FAILED(hr))
            return hr;
        // login_key holds the login in lower case, and the unique index users_login is on that
        // column. The conflict clause names only id, so an existing user 2 is left alone, with any
        // changes made to it since. A different user whose login_key is 'admin' would still make
        // the statement fail, and the installation with it.
        hr = db.exec("INSERT INTO users (id, login, login_key, active, user_type, full_name, pending_change,"
                     " picture_manual) VALUES (2, 'Admin', 'admin', 1, 1, 'Administrator', 0, 0)"
                     " ON CONFLICT (id) DO NOTHING");
        if (FAILED(hr))
            return hr;
        // The root has an empty name and parent_id 0, a number that is no folder's id: the fixed
        // ids are 1 and 2, and the counter goes on from 3. It goes in before the items folder,
        // which names it as its parent.
        hr = db.exec("INSERT INTO folders (id, parent_id, name, name_key, kind) VALUES (1, 0, '', '', 1)"
                     " ON CONFLICT (id) DO NOTHING");
        if (FAILED(hr))
            return hr;
        // This folder lies directly under the root, as parent_id 1 shows, and differs from it by
        // kind 2. It takes the key '<items>' under that parent, and the unique index folders_name
        // refuses a second folder with the same key there.
        hr = db.exec("INSERT INTO folders (id, parent_id, name, name_key, kind) VALUES (2, 1, '<items>', '<items>', 2)"
                     " ON CONFLICT (id) DO NOTHING");
        if (FAILED(hr))
            return hr;
        // update_history has no key and this insert no conflict clause, so each run that gets this
        // far adds a row: one for the first installation and one for each later move to a higher
        // version. kDbVersion is split by hundreds; a value of 1203 would give major 12 and minor
        // 3. Both times are taken here, near the end of the work, so they are practically equal.
        hr = db.exec(
            "INSERT INTO update_history (upgrade_no, name, major, minor, started, completed, description)"
            " VALUES (?, 'Schema', ?, ?, ?, ?, 'Vault database schema installed')",
            {qint64(kVaultSchemaVersion), qint64(kDbVersion / 100), qint64(kDbVersion % 100), nowOle(), nowOle()});
        if (FAILED(hr))
            return hr;
        // The version is recorded last, so it is written only when the steps before it have
        // succeeded. Rows of earlier versions stay in the table, which is why vaultSchemaVersion
        // asks for the maximum.
        return db.exec("INSERT INTO schema_version (version) VALUES (?)", {qint64(kVaultSchemaVersion)});
    });
}

// Creates the catalogue's tables and records their version, in the same pattern as
// installVaultSchema but without counters or built-in rows: the catalogue's keys are texts such as
// database names and login keys, not counted ids. On a finished catalogue the CREATE statements
// change nothing, the version is found equal and the result is S_OK.
HRESULT installCatalogueSchema(Db &db)
{
    return inTransaction(db, [&]() -> HRESULT {
        HRESULT hr = runAll(db, kCatalogueTables, std::size(kCatalogueTables));
        if (FAILED(hr))
            return hr;
        Rows rows;
        // A failed query is returned as an error here, whereas vaultSchemaVersion turns it into 0.
        // In the catalogue a version of 0 therefore means only that none has been recorded yet.
        hr = db.exec("SELECT MAX(version) FROM catalogue_version", {}, &rows);
        if (FAILED(hr))
            return hr;
        // For a new catalogue MAX returns one row holding NULL, which toInt turns into 0, so the
        // insert below follows.
        const int have = rows.isEmpty() ? 0 : rows.first().value(0).toInt();
        // A catalogue with a later version is refused with the same code as a vault, before a
        // lower number is recorded beside the higher one.
        if (have > kCatalogueVersion)
            return E_VONK_VERSION_MISMATCH;
        // catalogue_version has no key, so without this return each call would add one more row
        // with the same number.
        if (have == kCatalogueVersion)
            return S_OK;
        // For a lower version only the new number is added. If kCatalogueVersion is raised because
        // an existing table gets another shape, the statements that change it must run before this
        // line, since CREATE TABLE IF NOT EXISTS leaves that table as it is.
        return db.exec("INSERT INTO catalogue_version (version) VALUES (?)", {qint64(kCatalogueVersion)});
    });
}

} // namespace querion
