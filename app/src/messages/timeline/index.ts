export { ChatMessageList } from './chat-message-list';
export type { ChatMessageListProps, QuestionItem, SessionEmptyStateText } from './chat-message-list-props';
